#include "dataprep/stratum_ordering.h"

#include <initializer_list>
#include <utility>

#include "dataprep/group_arrays.h"
#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "dataprep/observation_block.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/strata_keys.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/host_sort.h"
#include "host/pools.h"

namespace {

// Copies `count` records of `length` bytes from `from`, where it stands, to
// `to`, where it stands.
void copy_records(StepLedger* ledger, PreparedData* data, UtilityHandle from, UtilityHandle to, int32_t count) {
  GroupFileReader in(ledger->work_pool, from, static_cast<int64_t>(count) * data->record_bytes);
  GroupFileWriter out(ledger->work_pool, to, group_file_position(to));
  for (int32_t k = 0; k < count; ++k) {
    in.read(data->observation_record, data->record_bytes);
    out.write(data->observation_record, data->record_bytes);
  }
  out.finish();
}

// Copies the stratum's records, found through its cells in `raw_obs_file`,
// to `to` in arrival order.
void copy_cells(StepLedger* ledger, PreparedData* data, const StratumNode* node, UtilityHandle to) {
  GroupFileWriter out(ledger->work_pool, to, group_file_position(to));
  for (const ObservationCell* cell = node->first_cell; cell != nullptr; cell = cell->next) {
    seek_group_file(data->raw_obs_file, cell->position);
    read_group_file(data->raw_obs_file, data->observation_record, data->record_bytes);
    out.write(data->observation_record, data->record_bytes);
  }
  out.finish();
}

// The order of a stratum's records: by time descending, then by sequence
// number.
void sort_stratum_records(const PreparedData* data, UtilityHandle from, UtilityHandle to, int32_t count) {
  const SortKey keys[2] = {{8 * data->time_slot, 8, kSortKeyDouble, kSortDescending, 0},
                           {0, 8, kSortKeyDouble, kSortAscending, 0}};
  check_stratum_sort(sort_utility_file(from, to, data->record_bytes, count, keys, 2, nullptr));
}

// Sorts the `count` records of `scratch_file` into `sorted_obs_file` at its
// current position.
void sort_stratum(PreparedData* data, int32_t count) {
  sort_stratum_records(data, data->scratch_file, data->sorted_obs_file, count);
  empty_group_file(data->scratch_file);
}

// The group's one stratum, the whole of `scratch_file` (rewound), is sorted within
// that file, which then serves as `sorted_obs_file` (empty until now): the
// two trade places, and the records take no second copy of their memory.
void sort_only_stratum(PreparedData* data, int32_t count) {
  sort_stratum_records(data, data->scratch_file, data->scratch_file, count);
  std::swap(data->scratch_file, data->sorted_obs_file);
  empty_group_file(data->scratch_file);
}

bool kept_in_arrival_order(const StepSettings* settings, const PreparedData* data, const StratumNode* node) {
  const bool knots = settings->bayes != nullptr && settings->bayes->spline_count > 0;
  return node->arrival_ordered || data->paired_records != 0 || knots;
}

// Turns the strata numbers of the `held` records in the block from the
// order of appearance into the places of the strata in the group's list.
bool number_held_strata_in_list_order(StepLedger* ledger, PreparedData* data, int32_t strata, int32_t held) {
  GroupArrays arrays(ledger);
  auto* place_of_appearance = arrays.make<uint32_t>(strata, "observation order");
  if (arrays.failed()) return false;
  uint32_t place = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next())
    place_of_appearance[node->appearance] = place++;
  for (int32_t k = 0; k < held; ++k) data->held_strata[k] = place_of_appearance[data->held_strata[k]];
  pool_free(ledger->group_pool, place_of_appearance);
  return true;
}

// The records held in the block are sorted where they were read, the
// strata in list order, each stratum's records as the host sort orders
// them; a lone stratum whose records arrived in that order stays as it is.
bool sort_held_observations(StepLedger* ledger, FitWorkers** workers, const StepSettings* settings, PreparedData* data) {
  int32_t strata = 0, held = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next()) {
    ++strata;
    held += node->obs_read;
  }
  bool sorted = true;
  if (strata > 1 || !kept_in_arrival_order(settings, data, data->strata_list))
    sorted = (data->held_strata == nullptr || number_held_strata_in_list_order(ledger, data, strata, held)) &&
             sort_observation_block(ledger, workers, data, held, strata);
  for (void* held : {static_cast<void*>(data->held_strata), static_cast<void*>(data->held_places)})
    if (held != nullptr) pool_free(ledger->group_pool, held);
  data->held_strata = nullptr;
  data->held_places = nullptr;
  return sorted;
}

}  // namespace

bool order_strata(StepLedger* ledger, FitWorkers** workers, StepSettings* settings, PreparedData* data) {
  const bool strata = settings->strata_var_count > 0;
  if (!strata) rewind_group_file(data->scratch_file);
  for (StratumNode* node = data->strata_list; node != nullptr; node = node->next()) {
    node->excluded = strata && settings->output_mode != 0 && !settings->strata_missing && strata_value_missing(settings, node);
    label_stratum_keys(settings, node);
    if (data->observations_in_block) continue;
    const bool arrival = kept_in_arrival_order(settings, data, node);
    if (!strata) {
      if (arrival)
        copy_records(ledger, data, data->scratch_file, data->sorted_obs_file, node->obs_read);
      else
        sort_only_stratum(data, node->obs_read);
      continue;
    }
    if (arrival) {
      copy_cells(ledger, data, node, data->sorted_obs_file);
    } else {
      empty_group_file(data->scratch_file);
      copy_cells(ledger, data, node, data->scratch_file);
      sort_stratum(data, node->obs_read);
    }
  }
  if (strata) empty_group_file(data->raw_obs_file);
  return !data->observations_in_block || sort_held_observations(ledger, workers, settings, data);
}
