// The preparation of one BY group: the group's design and work arrays, the
// start vector, the reading of its observations into strata, each stratum
// laid out in descending time, then the per-stratum passes.
#include "dataprep/prepare_by_group.h"

#include <algorithm>

#include "data_set.h"
#include "dataprep/fit_work_arrays.h"
#include "dataprep/group_arrays.h"
#include "dataprep/group_design.h"
#include "dataprep/group_files.h"
#include "dataprep/initial_values.h"
#include "dataprep/observation_block.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/random_levels.h"
#include "dataprep/risk_set_pass.h"
#include "dataprep/strata_collection.h"
#include "dataprep/stratum_ordering.h"
#include "dataprep/stratum_passes.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/status_check.h"

namespace {

constexpr int64_t kCellPoolBlock = 1024;
constexpr int32_t kCellPoolKind = 4098;
// The EXACT evaluators' quadrature tolerance until a fit sets its own.
constexpr double kPreparationExactTolerance = 1e-6;

// The group's results start afresh: nothing of the previous group counts.
void clear_group_results(PreparedData* data, FitState* fit, InferenceResults* inference) {
  data->strata_list = nullptr;
  data->obs_read_total = 0;
  data->obs_freq_total = 0;
  data->obs_skipped_strata = 0;
  data->strata_number = 0;
  data->freq_total = data->event_freq_total = data->missing_event_freq_total = 0;
  data->max_group_count = 0;
  data->max_tied_events = 0;
  data->weight_factor = 1;
  data->stratum_block = nullptr;
  data->timed_row_slots = nullptr;
  data->timed_row_records = 0;
  data->timed_rows_answer_every_time = 0;
  data->block_in_memory = 0;
  data->observations_in_block = 0;
  data->held_strata = nullptr;
  data->held_places = nullptr;
  data->risk_sets_reread = 0;
  data->stratum_block_bytes = 0;
  data->block_offset = 0;
  data->block_bytes = 0;
  fit->ties_work = fit->ties_weights = fit->exact_values = fit->exact_multiplicities = nullptr;
  fit->subset_work = nullptr;
  fit->print_work = fit->score_work_block = fit->saved_null_block = inference->profile_limit_work = nullptr;
  fit->beta_with_offset = nullptr;
  data->competing_values = nullptr;
  data->competing_value_list = nullptr;
  data->competing_value_count = 0;
  fit->model_covariance = nullptr;
  fit->cr_variance_unusable = 0;
  inference->cif_work = nullptr;
  fit->competing_work = nullptr;
}

// The statistics of the stratum being passed: one slot per design column
// and one for the OFFSET; one per level of every CLASS variable.
bool allocate_stratum_statistics(StepLedger* ledger, DesignRoom* design_room, PreparedData* data) {
  const DesignModel* design = design_room->model.design;
  const double columns = design->column_count + 1.0;
  data->level_slot_count = 0;
  for (int32_t i = 0; i < design->class_count; ++i) data->level_slot_count += design->classes[i].level_count;
  GroupArrays arrays(ledger);
  data->column_sd = arrays.make<double>(columns, "column_sd");
  data->column_max = arrays.make<double>(columns, "column_max");
  data->column_min = arrays.make<double>(columns, "column_min");
  data->column_absmax = arrays.make<double>(columns, "column_absmax");
  data->level_freq = arrays.make<double>(data->level_slot_count, "level_freq");
  data->level_weight = arrays.make<double>(data->level_slot_count, "level_weight");
  return !arrays.failed();
}

// Empties the files the reading writes and readies the input for a pass
// over the group; with STRATA, makes the pool of the observation cells.
HostPool* prepare_reading(StepLedger* ledger, StepSettings* settings, PreparedData* data, FitState* fit) {
  fit->exact_tolerance = kPreparationExactTolerance;
  fit->evaluation_failed = 0;
  fit->selection_steps[0] = fit->selection_steps[1] = nullptr;
  empty_group_file(data->scratch_file);
  empty_group_file(data->raw_obs_file);
  empty_group_file(data->sorted_obs_file);
  if (settings->simple && settings->strata_var_count > 0) empty_group_file(data->stratum_summary_file);
  HostPool* cells = nullptr;
  if (settings->strata_var_count > 0) {
    cells = host_create_pool(0, kCellPoolBlock, kCellPoolKind);
    if (cells == nullptr) {
      host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "strata cells");
      raise_completion_code(ledger, kCodeGroupMemory);
    }
  }
  const HostStatus status = host_set_read_mode(settings->input_data, kReadModeRestartGroup, 0, 0);
  check_host_call(status);
  return cells;
}

// The input data set's observations: all the group can read.
int64_t input_observation_count(const StepSettings* settings) {
  int64_t observations = 0;
  check_host_call(host_get_data_set_attribute(settings->input_data, kAttributeObservationCount, &observations));
  return observations;
}

// The observation read about to start is the step's last read of the input
// when the group's records are held once in the block (no pass reads the
// input after it, and there are no BY groups) and no output data set
// carries the input's values over (BASELINE OUT= copies the ID variables'):
// the host may then hand back the data set's memory behind the read, for
// the block's fresh pages to take. Advice: a refusal changes nothing.
void announce_last_read(const ProcedureState* state) {
  if (!state->data.observations_in_block || state->output.baseline_output != nullptr) return;
  static_cast<void>(host_read_input_last_time(state->settings.input_data));
}

}  // namespace

int32_t prepare_by_group(ProcedureState* state) {
  clear_group_results(&state->data, &state->fit, &state->inference);
  if (clone_design_for_scoring(state) != 0) return 1;
  if (set_parameter_count(&state->ledger, &state->settings, &state->design, &state->data) != 0) return 1;
  const int32_t work = allocate_fit_work_arrays(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->inference);
  if (work != 0) return work;
  if (!allocate_stratum_statistics(&state->ledger, &state->design, &state->data)) return kCodeGroupMemory;
  if (state->settings.random_spec != nullptr && !prepare_random_levels(&state->ledger, &state->settings)) return kCodeGroupMemory;
  const int32_t initial = state->settings.selection != kSelectionScore ? read_initial_values(&state->ledger, &state->settings, &state->data, &state->fit) : 0;
  if (initial != 0) return initial;
  const int32_t flags = pass_flags(&state->settings, &state->output);
  HostPool* cells = prepare_reading(&state->ledger, &state->settings, &state->data, &state->fit);
  if (state->settings.strata_var_count > 0 && cells == nullptr) return kCodeGroupMemory;
  if (observations_read_once(&state->settings, &state->design, &state->data, &state->output, &state->inference))
    make_observation_block(&state->ledger, &state->settings, &state->data, input_observation_count(&state->settings));
  announce_last_read(state);
  const int32_t collected =
      collect_strata(&state->ledger, &state->fit.fit_workers, &state->settings, &state->design, &state->data, cells);
  if (collected != 0) {
    if (cells != nullptr) host_destroy_pool(cells);
    return collected;
  }
  if (!order_strata(&state->ledger, &state->fit.fit_workers, &state->settings, &state->data)) {
    if (cells != nullptr) host_destroy_pool(cells);
    return kCodeGroupMemory;
  }
  const int32_t passes = run_stratum_passes(state, cells, flags);
  if (passes == 0 && state->settings.random_spec != nullptr && !number_frailties(&state->ledger, &state->settings)) return kCodeGroupMemory;
  return passes;
}
