// The options the Bayesian and frailty analyses do not use, the controls
// of the Newton-Raphson fit (ridging, step halving, convergence criteria,
// iteration limit, start values) and TIES=.
#include <algorithm>
#include <cstring>

#include "frontend/ground/completion_code.h"
#include "frontend/statements/integer_option.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/registry_flag.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"

namespace {

constexpr int32_t kDefaultRidging = 1;  // RELATIVE
constexpr int32_t kDefaultHalvingLimit = 50;
constexpr int32_t kDefaultMaxiter = 25;
// The GCONV default takes effect only when no criterion option is given; the other two are stored
// even while their criterion is switched off.
constexpr double kDefaultAbsfconv = 1e-6, kDefaultXconv = 1e-3, kDefaultGconv = 1e-8;
constexpr char kRegistryKey[] = "\\PRODUCTS\\QUOR\\ROZEZE";
constexpr char kLogScaleValue[] = "LOGSCALE";

bool option_given(const StatementNode* model, int slot) { return slot_present(model, slot); }

// The Bayesian analysis reports posterior summaries, not the fit's tables.
void drop_under_bayes(StepSettings* settings, const StatementNode* model) {
  // Each entry pairs what the statement gave with the setting to clear and the name for the
  // message. PLCONV= has no integer field to point at, so its entry only drives the message and
  // the value is cleared after the loop.
  const struct {
    bool given;
    int32_t* field;
    const char* text;
  } dropped[] = {
      {model_flag(model, kModelDetails), &settings->details, "DETAILS"},
      {model_flag(model, kModelSequential), &settings->sequential, "SEQUENTIAL"},
      {model_flag(model, kModelStopres), &settings->stopres, "STOPRES"},
      {option_given(model, kModelHierarchySlot), &settings->hierarchy, "HIERARCHY="},
      {model_flag(model, kModelCovb), &settings->covb, "COVB"},
      {model_flag(model, kModelCorrb), &settings->corrb, "CORRB"},
      {model_flag(model, kModelRisklimits) || option_given(model, kModelRisklimitsSlot), &settings->risklimits,
       "RISKLIMITS"},
      {option_given(model, kModelPlconvSlot), nullptr, "PLCONV="},
      {model_flag(model, kModelType1), &settings->type1, "TYPE1="},
  };
  for (const auto& d : dropped) {
    // The field is cleared whether or not the option was given, so a value that reached the
    // setting by another route goes too. Only options written in the statement are reported.
    if (d.field != nullptr) *d.field = 0;
    if (d.given) host_write_message(kCatalogueProcedure, kMessageIgnoredUnderBayesOption, d.text);
  }
  settings->plconv = 0.0;
}

// The frailty fit has its own likelihood, tests and optimizer.
void drop_with_random(StepSettings* settings, const StatementNode* model) {
  const struct {
    bool given;
    int32_t* field;
    const char* text;
  } dropped[] = {
      {model_flag(model, kModelFirth), &settings->firth, "FIRTH"},
      {model_flag(model, kModelSequential), &settings->sequential, "SEQUENTIAL"},
      {model_flag(model, kModelStopres), &settings->stopres, "STOPRES"},
      {option_given(model, kModelHierarchySlot), &settings->hierarchy, "HIERARCHY="},
      {option_given(model, kModelPlconvSlot), nullptr, "PLCONV="},
      {model_flag(model, kModelType1), &settings->type1, "TYPE1"},
  };
  for (const auto& d : dropped) {
    if (d.field != nullptr) *d.field = 0;
    if (d.given) host_write_message(kCatalogueProcedure, kMessageIgnoredWithRandomOption, d.text, "MODEL");
  }
  settings->plconv = 0.0;
  // This tests the setting, not the statement. If a Bayesian analysis is requested as well,
  // drop_under_bayes has already zeroed the mask, so neither the replacement nor the message
  // happens. Otherwise the whole mask is replaced, so a request that combined profile limits with
  // other bits becomes Wald alone.
  if ((settings->risklimits & kRiskLimitsProfile) != 0) {
    settings->risklimits = kRiskLimitsWald;
    host_write_message(kCatalogueProcedure, kMessageProfileLimitsWithRandom);
  }
  const struct {
    int slot;
    const char* text;
  } noted[] = {{kModelRidgingSlot, "RIDGING="}, {kModelRidgeinitSlot, "RIDGEINIT="}, {kModelAbsfconvSlot, "ABSFCONV="},
               {kModelGconvSlot, "GCONV="},     {kModelFconvSlot, "FCONV="},         {kModelXconvSlot, "XCONV="}};
  // These controls are only reported: the loop changes no setting, and read_fit_controls stores
  // their values with or without a RANDOM specification.
  for (const auto& n : noted)
    if (option_given(model, n.slot)) host_write_message(kCatalogueProcedure, kMessageFitControlWithRandom, n.text);
  if (settings->itprint && !settings->noprint) host_write_message(kCatalogueProcedure, kMessageItprintWithRandom);
}

}  // namespace

// Both analyses can be active at once, and then both lists apply, the Bayesian one first. The
// settings for bayes and random_spec must be filled in before this call, since they alone decide
// what is dropped.
void drop_options_of_other_analyses(StepSettings* settings, const StatementNode* model) {
  if (settings->bayes != nullptr) drop_under_bayes(settings, model);
  if (settings->random_spec != nullptr) drop_with_random(settings, model);
}

// Stores a value for every control, given or not, and records separately in the criteria mask
// which convergence tests were asked for. A stored tolerance therefore does not by itself mean
// that its test is on: without ABSFCONV= the field holds 1e-6 while its bit stays clear.
void read_fit_controls(StepSettings* settings, const StatementNode* model) {
  settings->ridging = integer_option(model, kModelRidgingSlot, kDefaultRidging, "RIDGING=");
  settings->ridgeinit = slot_number(model, kModelRidgeinitSlot, 0.0);
  settings->halving_limit = integer_option(model, kModelHalfmaxSlot, kDefaultHalvingLimit, "HALFMAX=");
  settings->absfconv = slot_number(model, kModelAbsfconvSlot, kDefaultAbsfconv);
  settings->xconv = slot_number(model, kModelXconvSlot, kDefaultXconv);
  settings->gconv = slot_number(model, kModelGconvSlot, 0.0);
  settings->fconv = slot_number(model, kModelFconvSlot, 0.0);
  settings->criteria = (option_given(model, kModelAbsfconvSlot) ? kCriterionAbsfconv : 0) |
                    (option_given(model, kModelGconvSlot) ? kCriterionGconv : 0) |
                    (option_given(model, kModelFconvSlot) ? kCriterionFconv : 0) |
                    (option_given(model, kModelXconvSlot) ? kCriterionXconv : 0);
  // Naming any criterion replaces the default one. FCONV=1e-9 alone leaves only the FCONV bit set
  // and gconv at 0; with none of the four options, the GCONV bit is set and gconv becomes 1e-8.
  if (settings->criteria == 0) {
    settings->criteria = kCriterionGconv;
    settings->gconv = kDefaultGconv;
  }
  settings->maxiter = integer_option(model, kModelMaxiterSlot, kDefaultMaxiter, "MAXITER=");
  // The value -1 marks an absent option, which keeps an explicit MAXITER=25 distinguishable from
  // the default of 25.
  settings->maxiter_given = option_given(model, kModelMaxiterSlot) ? settings->maxiter : -1;
}

// Start values are taken over only when a Newton-Raphson fit will use them, so nofit, selection
// and inest_record must be settled first. When the option is absent or unused, the fields of `fit`
// are left as they were.
void read_initial_option(StepLedger* ledger, StepSettings* settings, FitState* fit, const StatementNode* model) {
  const int32_t count = slot_number_count(model, kModelInitialSlot);
  if (count == 0) return;
  // No Newton-Raphson fit to start, or start values from elsewhere.
  const char* unused_because = settings->nofit                          ? "NOFIT fits no model"
                               : settings->selection == kSelectionScore ? "SELECTION=SCORE fits no model"
                               : settings->inest_record != nullptr      ? "the INEST= data set gives the start values"
                                                                        : nullptr;
  // Only the first reason that applies is reported: with both NOFIT and INEST= present, the
  // message names NOFIT.
  if (unused_because != nullptr) {
    host_write_message(kCatalogueProcedure, kMessageInitialNotUsed, unused_because);
    return;
  }
  const double* given = slot_numbers(model, kModelInitialSlot);
  // The values are copied into an array made through the step's ledger, so the fit does not depend
  // on the statement node's own list.
  fit->initial_values = make_step_array<double>(ledger, count);
  std::copy(given, given + count, fit->initial_values);
  fit->initial_value_count = count;
}

// Settles the ties method first, since the checks that follow depend on the final one. It reads
// competing_risks, use_engine_bridge, firth, has_freq and notruncate, which must already hold
// their values.
void read_ties(StepLedger* ledger, StepSettings* settings, const StatementNode* model) {
  settings->ties = integer_option(model, kModelTiesSlot, kTiesBreslow, "TIES=");
  // The competing-risks likelihood is written for BRESLOW ties; only the
  // alternative engine has the others.
  if (settings->competing_risks && settings->ties != kTiesBreslow && !settings->use_engine_bridge) {
    // Falling back here, ahead of the Firth check, means that a competing-risks request with FIRTH
    // and another ties method continues with BRESLOW instead of ending the step.
    settings->ties = kTiesBreslow;
    host_write_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode, "TIES=", "MODEL");
  }
  // The setting is tested rather than the option, so a FIRTH already cleared by drop_with_random
  // does not stop the step.
  if (settings->firth && settings->ties != kTiesBreslow) {
    host_write_message(kCatalogueProcedure, kMessageFirthNeedsBreslow);
    end_step_after_discard(settings, kCodeStatementError);
  }
  if (settings->ties == kTiesDiscrete) {
    int32_t log_scale = 1;
    // A registry that cannot be read leaves the default, with its error
    // message and a warning's completion code.
    if (read_registry_flag(kRegistryKey, static_cast<int32_t>(std::strlen(kRegistryKey)), kLogScaleValue,
                           static_cast<int32_t>(std::strlen(kLogScaleValue)), 1, 0, &log_scale) ==
        kRegistryFlagUnreadable)
      raise_completion_code(ledger, kCodeWarning);
    // Either source is enough to choose the direct form: a registry value of 0, or the option in
    // the statement. The option can turn the log scale off but cannot turn it back on. For other
    // ties methods the field is not touched.
    settings->discrete_direct = log_scale == 0 || model_flag(model, kModelNoLogScale) ? 1 : 0;
  }
  // Fractional frequencies are kept only by the BRESLOW likelihood; the
  // other methods count whole tied events.
  if (settings->has_freq && settings->notruncate) {
    // With BRESLOW the setting stays on and a message is written. With any other method it is
    // turned off and the completion code is raised to a warning, because the results then differ
    // from what was asked for.
    if (settings->ties == kTiesBreslow) {
      host_write_message(kCatalogueProcedure, kMessageNotruncateWithBreslow);
    } else {
      host_write_message(kCatalogueProcedure, kMessageNotruncateTurnedOff, ties_method_name(settings->ties));
      raise_completion_code(ledger, kCodeWarning);
      settings->notruncate = 0;
    }
  }
}
