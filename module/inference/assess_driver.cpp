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
#include <algorithm>

#include "dataprep/risk_set_records.h"
#include "design/description/design_model.h"
#include "frontend/output_setup_steps.h"
#include "frontend/procedure_state.h"
#include "frontend/statement_requests.h"
#include "frontend/subsystem_routines.h"
#include "host/host_entries.h"
#include "inference/assess_checks.h"
#include "inference/inference_messages.h"
#include "frontend/messages.h"
#include "numeric/packed_index.h"
#include "rng/random_stream.h"

namespace {

bool estimated(const ProcedureState* state, int32_t j) {
  return state->sweep_status[j] == '1' && state->param_status[j] < '2';
}

bool settle_seed(ProcedureState* state, AssessRequest* request) {
  if (request->stream_seed != 0) return true;
  if (request->seed >= 1) {
    request->stream_seed = static_cast<uint64_t>(request->seed);
    return true;
  }
  RandomStream* stream = create_random_stream(0);
  if (stream == nullptr) return assess_memory_refused(state);
  request->stream_seed = stream->seed != 0 ? stream->seed : 1;
  free_random_stream(stream);
  return true;
}

// The work every check shares: the covariance as a full matrix (zero
// outside the estimated parameters), the multipliers of a draw, the
// suprema and the test rows.
bool allocate_run(AssessRun& run) {
  ProcedureState* state = run.state;
  const AssessSample& s = run.sample;
  const int32_t p = s.p;
  run.covariance = assess_doubles(state, static_cast<double>(p) * p);
  run.normals = assess_doubles(state, static_cast<double>(s.multiplier_count));
  run.suprema = assess_doubles(state, assess_draw_count(*run.request) + 1.0);
  run.rows = reinterpret_cast<SupremumRow*>(assess_doubles(state, p * (sizeof(SupremumRow) / 8.0) + 1));
  if (run.covariance == nullptr || run.normals == nullptr || run.suprema == nullptr || run.rows == nullptr ||
      !draw_multipliers(run))
    return false;
  for (int32_t r = 0; r < p; ++r)
    for (int32_t c = 0; c < p; ++c)
      if (estimated(state, r) && estimated(state, c))
        run.covariance[static_cast<int64_t>(r) * p + c] = state->covariance[packed_symmetric_index(r, c)];
  return true;
}

bool check_columns(AssessRun& run) {
  ProcedureState* state = run.state;
  const DesignModel* design = state->model.design;
  const int32_t* selected = run.request->var_selected;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (selected == nullptr || selected[e] != 1) continue;
    const ModelEffect& effect = design->effects[e];
    for (int32_t j = effect.first_column; j < effect.first_column + effect.column_count; ++j)
      if (estimated(state, j) && !check_functional_form(run, j)) return false;
  }
  if (run.request->resample > 0 && run.row_count > 0)
    print_supremum_table(run, "FunctionalFormSupTest", kLabelFunctionalFormTest,
                         "Quor.Tolma.FunctionalFormSupTest");
  return true;
}

bool check_parameters(AssessRun& run) {
  if (!build_time_grid(run) || !form_draw_directions(run)) return false;
  for (int32_t j = 0; j < run.sample.p; ++j)
    if (estimated(run.state, j) && !check_proportional_hazards(run, j)) return false;
  if (run.request->resample > 0 && run.row_count > 0)
    print_supremum_table(run, "ProportionalHazardsSupTest", kLabelProportionalHazardsTest,
                         "Quor.Tolma.ProportionalHazardsSupTest");
  return true;
}

}  // namespace

void run_assess(ProcedureState* state) {
  AssessRequest* request = state->assess_request;
  int32_t estimated_count = 0;
  for (int32_t j = 0; j < state->param_count; ++j) estimated_count += estimated(state, j) ? 1 : 0;
  if (estimated_count == 0) {
    host_write_message(kCatalogueProcedure, kMessageAssessWithoutEffects);
    return;
  }
  int64_t groups = 0;
  for (const StratumNode* node = state->strata_list; node != nullptr; node = node->next())
    if (!node->excluded) groups += node->group_count;
  if (groups == 0) {
    host_write_message(kCatalogueProcedure, kMessageAssessNoEvents);
    return;
  }
  const bool graphs = step_graphics_state(state) == 1;
  // Without graphs and without a test there is nothing to show.
  if (!graphs && request->resample == 0) return;
  if (!settle_seed(state, request)) return;

  AssessRun run{};
  run.state = state;
  run.request = request;
  run.graphs = graphs;
  const bool ph = (request->kinds & kAssessProportionalHazards) != 0;
  if (!load_assess_sample(state, ph, &run.sample) || !allocate_run(run)) return;
  if ((request->kinds & kAssessVariables) != 0 && !check_columns(run)) return;
  if (ph) check_parameters(run);
}
