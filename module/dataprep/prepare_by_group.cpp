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
void clear_group_results(ProcedureState* state) {
  state->data.strata_list = nullptr;
  state->data.obs_read_total = 0;
  state->data.obs_freq_total = 0;
  state->data.obs_skipped_strata = 0;
  state->data.strata_number = 0;
  state->data.freq_total = state->data.event_freq_total = state->data.missing_event_freq_total = 0;
  state->data.max_group_count = 0;
  state->data.max_tied_events = 0;
  state->data.weight_factor = 1;
  state->data.stratum_block = nullptr;
  state->data.timed_row_slots = nullptr;
  state->data.timed_row_records = 0;
  state->data.block_in_memory = 0;
  state->data.risk_sets_reread = 0;
  state->data.stratum_block_bytes = 0;
  state->data.block_offset = 0;
  state->data.block_bytes = 0;
  state->fit.ties_work = state->fit.ties_weights = state->fit.exact_values = state->fit.exact_multiplicities = nullptr;
  state->fit.subset_work = nullptr;
  state->fit.print_work = state->fit.score_work_block = state->fit.saved_null_block = state->inference.profile_limit_work = nullptr;
  state->fit.beta_with_offset = nullptr;
  state->data.competing_values = nullptr;
  state->data.competing_value_list = nullptr;
  state->data.competing_value_count = 0;
  state->fit.model_covariance = nullptr;
  state->fit.cr_variance_unusable = 0;
  state->inference.cif_work = nullptr;
  state->fit.competing_work = nullptr;
}

// The statistics of the stratum being passed: one slot per design column
// and one for the OFFSET; one per level of every CLASS variable.
bool allocate_stratum_statistics(ProcedureState* state) {
  const DesignModel* design = state->design.model.design;
  const double columns = design->column_count + 1.0;
  state->data.level_slot_count = 0;
  for (int32_t i = 0; i < design->class_count; ++i) state->data.level_slot_count += design->classes[i].level_count;
  GroupArrays arrays(state);
  state->data.column_sd = arrays.make<double>(columns, "column_sd");
  state->data.column_max = arrays.make<double>(columns, "column_max");
  state->data.column_min = arrays.make<double>(columns, "column_min");
  state->data.column_absmax = arrays.make<double>(columns, "column_absmax");
  state->data.level_freq = arrays.make<double>(state->data.level_slot_count, "level_freq");
  state->data.level_weight = arrays.make<double>(state->data.level_slot_count, "level_weight");
  return !arrays.failed();
}

// Empties the files the reading writes and readies the input for a pass
// over the group; with STRATA, makes the pool of the observation cells.
HostPool* prepare_reading(ProcedureState* state) {
  state->fit.exact_tolerance = kPreparationExactTolerance;
  state->fit.evaluation_failed = 0;
  state->fit.selection_steps[0] = state->fit.selection_steps[1] = nullptr;
  empty_group_file(state->data.scratch_file);
  empty_group_file(state->data.raw_obs_file);
  empty_group_file(state->data.sorted_obs_file);
  if (state->settings.simple && state->settings.strata_var_count > 0) empty_group_file(state->data.stratum_summary_file);
  HostPool* cells = nullptr;
  if (state->settings.strata_var_count > 0) {
    cells = host_create_pool(0, kCellPoolBlock, kCellPoolKind);
    if (cells == nullptr) {
      host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "strata cells");
      raise_completion_code(state, kCodeGroupMemory);
    }
  }
  const HostStatus status = host_set_read_mode(state->settings.input_data, kReadModeRestartGroup, 0, 0);
  check_host_call(status);
  return cells;
}

}  // namespace

int32_t prepare_by_group(ProcedureState* state) {
  clear_group_results(state);
  if (clone_design_for_scoring(state) != 0) return 1;
  if (set_parameter_count(state) != 0) return 1;
  const int32_t work = allocate_fit_work_arrays(state);
  if (work != 0) return work;
  if (!allocate_stratum_statistics(state)) return kCodeGroupMemory;
  if (state->settings.random_spec != nullptr && !prepare_random_levels(state)) return kCodeGroupMemory;
  const int32_t initial = state->settings.selection != kSelectionScore ? read_initial_values(state) : 0;
  if (initial != 0) return initial;
  const int32_t flags = pass_flags(state);
  HostPool* cells = prepare_reading(state);
  if (state->settings.strata_var_count > 0 && cells == nullptr) return kCodeGroupMemory;
  const int32_t collected = collect_strata(state, cells);
  if (collected != 0) {
    if (cells != nullptr) host_destroy_pool(cells);
    return collected;
  }
  order_strata(state);
  const int32_t passes = run_stratum_passes(state, cells, flags);
  if (passes == 0 && state->settings.random_spec != nullptr && !number_frailties(state)) return kCodeGroupMemory;
  return passes;
}
