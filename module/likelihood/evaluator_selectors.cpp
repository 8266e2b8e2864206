/*
 * Turns the step's TIES= method, record layout and options into pointers to evaluation functions
 * and stores them in the fit state. The three selectors share one layout test, so the value,
 * subset and random evaluations agree on sorted or per-event members as long as the settings and
 * paired_records stay the same between the calls. Both must therefore be filled in before a
 * selector runs. A TIES value outside the four cases leaves the slot as it was.
 */
#include "likelihood/evaluator_selectors.h"

#include "likelihood/cox_members.h"
#include "likelihood/firth_members.h"

namespace {

// The paired counting-process layout is read by the sorted members; other
// counting-process input and time-reading programs need per-event risk sets.
bool per_event_input(const StepSettings* settings, const PreparedData* data) {
  // Counting-process input with paired_records 0 gives true and with 10 gives false, unless the
  // program reads time, which alone gives true.
  return settings->program_reads_time || (settings->time_input_kind != kTimeSingle && data->paired_records == 0);
}

bool weighted(const StepSettings* settings) { return settings->has_weight != 0; }

}  // namespace

LoglikValueFn loglik_value_member(const StepSettings* settings, const PreparedData* data, bool with_firth) {
  const bool per_event = per_event_input(settings, data);
  switch (settings->ties) {
    case kTiesBreslow:
      // Tested before the weights, so a Firth step gets the same member with or without a WEIGHT
      // variable.
      if (with_firth && settings->firth) return per_event ? &evaluate_firth_value_td : &evaluate_firth_value;
      if (per_event) return &evaluate_breslow_value_td;
      return weighted(settings) ? &evaluate_breslow_value_weighted : &evaluate_breslow_value;
    case kTiesEfron:
      // The per-event choice returns first, so the weighted variants are reached only for the
      // sorted layout.
      if (per_event) return &evaluate_efron_value_td;
      return weighted(settings) ? &evaluate_efron_value_weighted : &evaluate_efron_value;
    case kTiesDiscrete: return per_event ? &evaluate_discrete_value_td : &evaluate_discrete_value;
    case kTiesExact: return per_event ? &evaluate_exact_value_td : &evaluate_exact_value;
    default: return nullptr;
  }
}

void select_loglik_value(ProcedureState* state) {
  // A null member must not replace the pointer already in the slot.
  if (LoglikValueFn member = loglik_value_member(&state->settings, &state->data, true))
    state->fit.loglik_value = member;
}

void select_loglik_subset(ProcedureState* state) {
  const bool per_event = per_event_input(&state->settings, &state->data);
  switch (state->settings.ties) {
    case kTiesBreslow:
      if (per_event)
        state->fit.loglik_subset = state->settings.firth ? &evaluate_firth_subset_td : &evaluate_breslow_subset_td;
      else
        state->fit.loglik_subset = state->settings.firth ? &evaluate_firth_subset : &evaluate_breslow_subset;
      break;
    case kTiesEfron: state->fit.loglik_subset = per_event ? &evaluate_efron_subset_td : &evaluate_efron_subset; break;
    case kTiesDiscrete:
      state->fit.loglik_subset = per_event ? &evaluate_discrete_subset_td : &evaluate_discrete_subset;
      break;
    case kTiesExact: state->fit.loglik_subset = per_event ? &evaluate_exact_subset_td : &evaluate_exact_subset; break;
    default: break;
  }
}

void select_loglik_random(ProcedureState* state) {
  const bool per_event = per_event_input(&state->settings, &state->data);
  switch (state->settings.ties) {
    case kTiesBreslow:
      state->fit.loglik_random = per_event ? &evaluate_breslow_random_td : &evaluate_breslow_random;
      break;
    case kTiesEfron: state->fit.loglik_random = per_event ? &evaluate_efron_random_td : &evaluate_efron_random; break;
    case kTiesDiscrete:
      state->fit.loglik_random = per_event ? &evaluate_discrete_random_td : &evaluate_discrete_random;
      break;
    case kTiesExact: state->fit.loglik_random = per_event ? &evaluate_exact_random_td : &evaluate_exact_random; break;
    default: break;
  }
}
