// The engine's fits are ordinary fits: once the engine has said which
// further status values count as censored, the step's censoring values
// gain them, the step stops being a competing-risks step (the event code's
// observations are the events, every other observation is censored, and no
// censoring weight applies), its output is set up as a plain step's, and
// each BY group runs the normal road of the driver.
#include "step/engine_fit_road.h"

#include <cassert>
#include <algorithm>

#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "step/by_group_run.h"
#include "step/output_setup_calls.h"

namespace {

ProcedureState* state_of(void* context) { return static_cast<ProcedureState*>(context); }

void describe_step(void* context, EngineStepFacts* facts) {
  const ProcedureState* state = state_of(context);
  const VariableRef* status = state->settings.has_censor_variable ? state->design.model.censor_var : nullptr;
  facts->status_variable = status != nullptr && status->variable != nullptr ? status->variable->number : 0;
  facts->censor_value_count = state->settings.censor_value_count;
  facts->censor_values = state->settings.censor_values;
  facts->event_code = state->settings.event_code;
}

void begin_fits(void* context, const double* values, int32_t count) {
  ProcedureState* state = state_of(context);
  assert(state->settings.competing_risks == 1 && count >= 0);
  const int32_t old_count = state->settings.censor_value_count;
  auto* all = make_step_array<double>(&state->ledger, static_cast<double>(old_count) + count);
  std::copy(state->settings.censor_values, state->settings.censor_values + old_count, all);
  std::copy(values, values + count, all + old_count);
  state->settings.censor_values = all;
  state->settings.censor_value_count = old_count + count;
  state->settings.competing_risks = 0;
  // The curves of BASELINE and PLOTS=CIF are cumulative incidences of the
  // subdistribution fit; the cause-specific fit gives none.
  if (state->output.baseline_data != nullptr || state->settings.plot_request != 0) {
    host_write_message(kCatalogueProcedure, kMessageCurvesWithoutSubdistributionFit);
    raise_completion_code(&state->ledger, kCodeWarning);
    state->output.baseline_data = nullptr;
    state->settings.plot_request = 0;
  }
  setup_output(state, kOutputSetupCalls);
}

int32_t fit_group(void* context) {
  ProcedureState* state = state_of(context);
  assert(state->settings.competing_risks == 0);
  run_by_group(state);
  return state->ledger.completion_code;
}

}  // namespace

EngineFitAccess* make_engine_fit_access(ProcedureState* state) {
  auto* access = make_step_record<EngineFitAccess>(&state->ledger);
  access->context = state;
  access->describe_step = &describe_step;
  access->begin_fits = &begin_fits;
  access->fit_group = &fit_group;
  return access;
}
