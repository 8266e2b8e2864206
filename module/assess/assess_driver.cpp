// The ASSESS statement after a converged fit, once per BY group: the
// checks of functional form for the columns of the effects named in VAR=,
// then of proportional hazards for every estimated parameter, each with its
// plot data, its graph and, with RESAMPLE, a row of its supremum-test table
// (assess_checks.h). Columns the fit did not estimate are left out.
//
// The multipliers of every BY group are drawn from a stream started at one
// seed. Without SEED= (or with a value below 1) it is drawn once, at the
// first BY group, and kept whole in 64 bits, so that a 64-bit generator
// family repeats it; a drawn seed of 0 would ask each stream for a new
// automatic seed and is replaced by 1.
#include "assess/assess_driver.h"

#include <algorithm>

#include "assess/assess_checks.h"
#include "assess/assess_messages.h"
#include "dataprep/risk_set_records.h"
#include "design/description/design_model.h"
#include "frontend/ground/graphics_state.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "packed_index.h"
#include "rng/random_stream.h"

namespace {

bool estimated(const FitState* fit, int32_t j) {
  return fit->sweep_status[j] == '1' && fit->param_status[j] < '2';
}

bool settle_seed(StepLedger* ledger, AssessRequest* request) {
  if (request->stream_seed != 0) return true;
  if (request->seed >= 1) {
    request->stream_seed = static_cast<uint64_t>(request->seed);
    return true;
  }
  RandomStream* stream = create_random_stream(0);
  if (stream == nullptr) return assess_memory_refused(ledger);
  request->stream_seed = stream->seed != 0 ? stream->seed : 1;
  free_random_stream(stream);
  return true;
}

// The work every check shares: the covariance as a full matrix (zero
// outside the estimated parameters) and the test rows.
bool allocate_run(AssessRun& run) {
  ProcedureState* state = run.state;
  const int32_t p = run.sample.p;
  run.covariance = assess_doubles(&state->ledger, static_cast<double>(p) * p);
  run.rows = reinterpret_cast<SupremumRow*>(assess_doubles(&state->ledger, p * (sizeof(SupremumRow) / 8.0) + 1));
  if (run.covariance == nullptr || run.rows == nullptr) return false;
  for (int32_t r = 0; r < p; ++r)
    for (int32_t c = 0; c < p; ++c)
      if (estimated(&state->fit, r) && estimated(&state->fit, c))
        run.covariance[static_cast<int64_t>(r) * p + c] = state->fit.covariance[packed_symmetric_index(r, c)];
  return true;
}

// The checks of the columns of the effects VAR= names, then those of the
// parameters under PH, each prepared for its draws. False when memory was
// refused.
bool prepare_checks(AssessRun& run, AssessDrawTask* tasks, int32_t* column_checks, int32_t* parameter_checks) {
  ProcedureState* state = run.state;
  const DesignModel* design = state->design.model.design;
  int32_t n = 0;
  if ((run.request->kinds & kAssessVariables) != 0) {
    const int32_t* selected = run.request->var_selected;
    for (int32_t e = 0; e < design->effect_count; ++e) {
      if (selected == nullptr || selected[e] != 1) continue;
      const ModelEffect& effect = design->effects[e];
      for (int32_t j = effect.first_column; j < effect.first_column + effect.column_count; ++j)
        if (estimated(&state->fit, j) && !prepare_functional_form(run, j, &tasks[n++])) return false;
    }
  }
  if (!form_functional_forms(run, tasks, n)) return false;
  *column_checks = n;
  *parameter_checks = 0;
  if ((run.request->kinds & kAssessProportionalHazards) != 0) {
    if (!build_time_grid(run)) return false;
    for (int32_t j = 0; j < run.sample.p; ++j)
      if (estimated(&state->fit, j) && !prepare_proportional_hazards(run, j, &tasks[n + (*parameter_checks)++])) return false;
  }
  return true;
}

// Each kind's checks in turn, then its supremum-test table.
void report_checks(AssessRun& run, const AssessDrawTask* tasks, int32_t column_checks, int32_t parameter_checks) {
  for (int32_t t = 0; t < column_checks; ++t) tasks[t].report(tasks[t].check);
  if (run.request->resample > 0 && run.row_count > 0)
    print_supremum_table(run, "FunctionalFormSupTest", kLabelFunctionalFormTest,
                         "Quor.Tolma.FunctionalFormSupTest");
  for (int32_t t = column_checks; t < column_checks + parameter_checks; ++t) tasks[t].report(tasks[t].check);
  if (run.request->resample > 0 && run.row_count > 0)
    print_supremum_table(run, "ProportionalHazardsSupTest", kLabelProportionalHazardsTest,
                         "Quor.Tolma.ProportionalHazardsSupTest");
}

}  // namespace

void run_assess(ProcedureState* state) {
  AssessRequest* request = state->settings.assess_request;
  int32_t estimated_count = 0;
  for (int32_t j = 0; j < state->data.param_count; ++j) estimated_count += estimated(&state->fit, j) ? 1 : 0;
  if (estimated_count == 0) {
    host_write_message(kCatalogueProcedure, kMessageAssessWithoutEffects);
    return;
  }
  int64_t groups = 0;
  for (const StratumNode* node = state->data.strata_list; node != nullptr; node = node->next())
    if (!node->excluded) groups += node->group_count;
  if (groups == 0) {
    host_write_message(kCatalogueProcedure, kMessageAssessNoEvents);
    return;
  }
  const bool graphs = step_graphics_state(&state->settings, &state->output) == 1;
  // Without graphs and without a test there is nothing to show.
  if (!graphs && request->resample == 0) return;
  if (!settle_seed(&state->ledger, request)) return;

  AssessRun run{};
  run.state = state;
  run.request = request;
  run.graphs = graphs;
  const bool ph = (request->kinds & kAssessProportionalHazards) != 0;
  if (!load_assess_sample(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, ph, &run.sample) || !allocate_run(run)) return;
  // At most one check per column of the model and one per parameter.
  auto* tasks = assess_array<AssessDrawTask>(&state->ledger, 2.0 * state->data.param_count + 1);
  int32_t column_checks = 0, parameter_checks = 0;
  if (tasks == nullptr || !prepare_checks(run, tasks, &column_checks, &parameter_checks) ||
      !simulate_draws(run, tasks, column_checks + parameter_checks, column_checks > 0, ph))
    return;
  report_checks(run, tasks, column_checks, parameter_checks);
}
