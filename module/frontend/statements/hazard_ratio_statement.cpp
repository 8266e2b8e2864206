// The HAZARDRATIO statement: the variable whose hazard ratios are asked
// for, its AT lists as the parser delivered them, UNITS=, DIFF=, the kinds
// of confidence limits and the profile-likelihood settings. The variable
// and the AT names are resolved against the model by the output set-up.
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"

namespace {

constexpr int kLabelSlot = 1, kAtNameSlot = 3, kAtSelectionSlot = 4, kAtNumberSlot = 5, kAtNumberEndSlot = 6,
              kAtTextSlot = 7, kAtTextEndSlot = 8, kLimitSlot = 9, kDifferenceSlot = 10, kAlphaSlot = 11,
              kPlconvSlot = 12, kPlmaxiterSlot = 13, kPlsingularSlot = 14, kUnitsSlot = 16, kReciprocalSlot = 17;
constexpr uint8_t kShowCoefficients = 0x40;  // flag byte 0
// List codes of CL= and DIFF=.
constexpr int32_t kLimitsWald = -1, kLimitsProfile = -2, kLimitsBoth = -3;
constexpr int32_t kDifferenceReference = -1, kDifferencePairwise = -3;
constexpr double kDefaultPlconv = 1e-4, kDefaultPlsingular = 1e-12;
constexpr int32_t kDefaultPlmaxiter = 25;
// The profile-likelihood search needs the chi-square quantile of 1 - ALPHA,
// and the Wald limits the normal one: an ALPHA of 0 has neither.
constexpr double kLowestAlpha = 1e-4;

// Profile-likelihood limits need refits that the step cannot run with a
// RANDOM statement or under EVENTCODE=; the conflict is noted.
bool profile_limits_allowed(const StepSettings* settings, const char* option) {
  if (settings->random_spec != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, option, "HAZARDRATIO");
    return false;
  }
  if (settings->competing_risks) {
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, option, "HAZARDRATIO");
    return false;
  }
  return true;
}

int32_t limit_kinds(const StepSettings* settings, const StatementNode* node) {
  switch (slot_first_code(node, kLimitSlot)) {
    case kLimitsProfile:
      return profile_limits_allowed(settings, "CL=PL") ? kHazardRatioProfileLimits : 0;
    case kLimitsBoth:
      return kHazardRatioWaldLimits | (profile_limits_allowed(settings, "CL=BOTH") ? kHazardRatioProfileLimits : 0);
    case kLimitsWald:
    default:
      return kHazardRatioWaldLimits;
  }
}

void read_units(StepSettings* settings, const StatementNode* node, HazardRatioRequest* request) {
  request->units_count = slot_number_count(node, kUnitsSlot);
  request->units = slot_numbers(node, kUnitsSlot);
  for (int32_t k = 0; k < request->units_count; ++k) {
    if (request->units[k] <= 0.0) {
      host_write_message(kCatalogueProcedure, kMessageUnitsNotPositive);
      end_step_after_discard(settings, kCodeUnsupported);
    }
  }
}

void read_difference(const StatementNode* node, HazardRatioRequest* request) {
  switch (slot_first_code(node, kDifferenceSlot)) {
    case kDifferenceReference:
      request->difference = kHazardRatioAgainstReference;
      return;
    case kDifferencePairwise:
      request->difference = kHazardRatioEachPairBothWays;
      request->reciprocal = slot_number(node, kReciprocalSlot, 1.0) != 0.0 ? 1 : 0;
      return;
    default:
      request->difference = kHazardRatioEachPairOnce;
      return;
  }
}

// The profile-likelihood settings; with a RANDOM statement they are not
// read and each one given is noted.
void read_profile_settings(const StepSettings* step_settings, const StatementNode* node, HazardRatioRequest* request) {
  if (step_settings->random_spec != nullptr) {
    const struct {
      int slot;
      const char* option;
    } settings[] = {{kPlconvSlot, "PLCONV="}, {kPlmaxiterSlot, "PLMAXITER="}, {kPlsingularSlot, "PLSINGULAR="}};
    for (const auto& s : settings)
      if (slot_present(node, s.slot))
        host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, s.option, "HAZARDRATIO");
    return;
  }
  request->plconv = slot_number(node, kPlconvSlot, kDefaultPlconv);
  request->plmaxiter = integer_option(node, kPlmaxiterSlot, kDefaultPlmaxiter, "PLMAXITER=");
  request->plsingular = slot_number(node, kPlsingularSlot, kDefaultPlsingular);
}

// ALPHA=, else the PROC statement's; a value below the lowest usable level
// is raised to it with a warning.
double usable_alpha(StepLedger* ledger, StepSettings* settings, const StatementNode* node) {
  const double alpha = slot_number(node, kAlphaSlot, settings->alpha);
  if (alpha >= kLowestAlpha) return alpha;
  host_write_message(kCatalogueProcedure, kMessageAlphaRaised, "HAZARDRATIO", kLowestAlpha);
  raise_completion_code(ledger, kCodeWarning);
  return kLowestAlpha;
}

}  // namespace

void apply_hazard_ratio_options(StepLedger* ledger, StepSettings* settings, StatementNode* node) {
  auto* request = make_step_record<HazardRatioRequest>(ledger);
  request->statement = node;
  if (const TextValue* label = slot_text(node, kLabelSlot); label != nullptr) request->label = label->text;
  request->at_variable_count = slot_list_count(node, kAtNameSlot);
  request->at_selection_kinds = slot_integers(node, kAtSelectionSlot);
  request->at_number_count = slot_number_count(node, kAtNumberSlot);
  request->at_numbers = slot_numbers(node, kAtNumberSlot);
  request->at_number_end_count = slot_integer_count(node, kAtNumberEndSlot);
  request->at_number_ends = slot_integers(node, kAtNumberEndSlot);
  request->at_text_count = slot_list_count(node, kAtTextSlot);
  request->at_texts = static_cast<const TextListBlock*>(option_slot(node, kAtTextSlot).pointer);
  request->at_text_end_count = slot_integer_count(node, kAtTextEndSlot);
  request->at_text_ends = slot_integers(node, kAtTextEndSlot);
  read_units(settings, node, request);
  read_difference(node, request);
  request->limit_kinds = limit_kinds(settings, node);
  request->alpha = usable_alpha(ledger, settings, node);
  read_profile_settings(settings, node, request);
  request->show_coefficients = flag_set(node, 0, kShowCoefficients) ? 1 : 0;
  append_request(settings->hazard_ratio_requests, request);
}
