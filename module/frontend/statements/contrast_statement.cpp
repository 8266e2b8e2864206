// The CONTRAST statement: its label, its rows as the parser listed them,
// ESTIMATE=, SINGULAR=, ALPHA= and the kinds of test asked for. The
// likelihood-ratio and score tests refit the model and are not available
// with a RANDOM statement or under EVENTCODE=; there the request keeps its
// other parts.

#include "frontend/ground/analysis_requests.h"
#include "frontend/statements/class_coding.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/ground/parameter_subset.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/step_memory.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/module_globals.h"
#include "parse_record.h"

namespace {

constexpr int kEffectSlot = 1, kCoefficientSlot = 2, kEffectEndSlot = 3, kRowEndSlot = 4, kLabelSlot = 5,
              kSingularSlot = 6, kEstimateSlot = 9, kAlphaSlot = 10;
// Flag byte 0; TEST(NONE) is bit 0x80 of flag byte 1.
constexpr uint8_t kTestAll = 0x01, kTestWald = 0x02, kTestScoreBit = 0x04, kTestLr = 0x08, kTestGiven = 0x10,
                  kEstimate = 0x20, kShowCoefficients = 0x40;
constexpr uint8_t kTestNone = 0x80;
constexpr double kDefaultSingular = 1e-4;
constexpr double kLowestAlpha = 1e-4, kHighestAlpha = 0.9999;

// A refit test that the step cannot run is noted and not asked for.
bool refit_test_allowed(const StepSettings* settings, const char* option) {
  if (settings->random_spec != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, option, "CONTRAST");
    return false;
  }
  if (settings->competing_risks) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, option, "CONTRAST");
    return false;
  }
  return true;
}

int32_t test_kinds(const StepSettings* settings, const StatementNode* node) {
  if (flag_set(node, 1, kTestNone)) return 0;
  int32_t kinds = 0;
  if (flag_set(node, 0, kTestAll)) {
    if (settings->random_spec != nullptr)
      host_write_message(kCatalogueProcedure, kMessageContrastAllWithRandom);
    else if (settings->competing_risks)
      host_write_message(kCatalogueProcedure, kMessageContrastAllUnderEventcode);
    else
      kinds = kTestLikelihoodRatio | kTestScore;
    return kinds | kTestWaldAsked;
  }
  if (flag_set(node, 0, kTestLr) && refit_test_allowed(settings, "TEST(LR)")) kinds |= kTestLikelihoodRatio;
  if (flag_set(node, 0, kTestScoreBit) && refit_test_allowed(settings, "TEST(SCORE)")) kinds |= kTestScore;
  if (flag_set(node, 0, kTestWald)) kinds |= kTestWaldAsked;
  // Wald tests are asked for by TEST alone; a kind that could not be
  // honoured leaves the default.
  const bool test_without_kind =
      flag_set(node, 0, kTestGiven) && !flag_set(node, 0, kTestLr | kTestScoreBit | kTestWald);
  if (kinds == 0) kinds = test_without_kind ? kTestWaldAsked : kTestWaldDefault;
  return kinds;
}

// ESTIMATE=value, or the estimate itself for ESTIMATE without a value.
uint8_t estimate_kind(const StatementNode* node) {
  if (slot_present(node, kEstimateSlot))
    return static_cast<uint8_t>(integer_option(node, kEstimateSlot, 0, "ESTIMATE="));
  return flag_set(node, 0, kEstimate) ? kContrastEstimateParm : kContrastEstimateNone;
}

// The confidence level must stay a proper one, whether ALPHA= was given
// here or came from the PROC statement.
double bounded_alpha(double alpha, const char* label) {
  if (alpha > kHighestAlpha) {
    host_write_message(kCatalogueProcedure, kMessageContrastAlphaHigh, label);
    return kHighestAlpha;
  }
  if (alpha < kLowestAlpha) {
    host_write_message(kCatalogueProcedure, kMessageContrastAlphaLow, label);
    return kLowestAlpha;
  }
  return alpha;
}

}  // namespace

void apply_contrast_options(StepLedger* ledger, StepSettings* settings, FitState* fit, StatementNode* node) {
  auto* request = make_step_record<ContrastRequest>(ledger);
  const TextValue* label = slot_text(node, kLabelSlot);
  request->label = label != nullptr ? label->text : "";
  request->pool = module_globals().host_vector->global_pool;
  request->effect_count = slot_list_count(node, kEffectSlot);
  request->effect_names = static_cast<EffectNode* const*>(option_slot(node, kEffectSlot).pointer);
  request->coefficients = slot_numbers(node, kCoefficientSlot);
  request->effect_end_count = slot_integer_count(node, kEffectEndSlot);
  request->effect_ends = slot_integers(node, kEffectEndSlot);
  request->row_count = slot_integer_count(node, kRowEndSlot);
  request->row_ends = slot_integers(node, kRowEndSlot);
  request->less_than_full_rank = class_coding_is_glm(current_step_context()->parse_record->statements) ? 1 : 0;
  request->show_coefficients = flag_set(node, 0, kShowCoefficients) ? 1 : 0;
  request->estimate_kind = estimate_kind(node);
  request->singular = slot_number(node, kSingularSlot, kDefaultSingular);
  request->alpha = bounded_alpha(slot_number(node, kAlphaSlot, settings->alpha), request->label);
  request->test_kinds = test_kinds(settings, node);
  if ((request->test_kinds & (kTestLikelihoodRatio | kTestScore)) != 0) ensure_parameter_subset(ledger, fit);
  append_request(settings->contrast_requests, request);
}
