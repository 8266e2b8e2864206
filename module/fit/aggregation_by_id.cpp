/*
 * Sums score residuals within each cluster of equal ID values and adds each sum's outer product to
 * a packed matrix. Records hold the residuals first and the ID values behind them. The sort keys
 * and the equality test both start at that offset, so sorting makes a cluster's records adjacent
 * and one pass with two record buffers suffices.
 */
#include "fit/aggregation_by_id.h"

#include <cstring>
#include <utility>

#include "dataprep/group_files.h"
#include "fit/risk_set_block_rows.h"
#include "fit/score_residuals.h"
#include "host/host_sort.h"
#include "host/pools.h"
#include "missing_values.h"
#include "numeric/vector_kernels.h"
#include "variable_entry.h"

namespace {

// The ID values' sort keys, one per ID variable in `id_vars` order, each
// at its place behind the p residual values.
void build_id_keys(const StepSettings* settings, const PreparedData* data, SortKey* keys) {
  int32_t offset = 8 * data->param_count;
  for (int32_t k = 0; k < settings->id_var_count; ++k) {
    const IdVariable& id = settings->id_vars[k];
    const bool numeric = id.variable->type == kVariableNumeric;
    keys[k] = SortKey{offset, static_cast<int16_t>(numeric ? 8 : id.variable->length),
                      numeric ? kSortKeyDouble : kSortKeyBytes, kSortAscending, 0};
    // The step is the field's `word`, not its key length, so the two may differ for character IDs.
    offset += id.word;
  }
}

}  // namespace

bool same_id_values(const StepSettings* settings, const PreparedData* data, const char* a, const char* b) {
  const int32_t offset = 8 * data->param_count;
  return compare_id_values(settings, a + offset, b + offset) == 0;
}

void aggregate_by_id(ProcedureState* state, int64_t count, double* target) {
  const int32_t p = state->data.param_count;
  const int32_t bytes = aggregation_record_bytes(&state->settings, &state->data);
  const int32_t key_count = state->settings.id_var_count;
  // The accumulating record, the incoming record, then the sort keys.
  const double key_doubles = (static_cast<double>(sizeof(SortKey)) * key_count + 7) / 8;
  // The buffers are laid out in doubles, so the record size must be a multiple of 8.
  auto* work = static_cast<double*>(
      pool_alloc(state->ledger.work_pool, step_allocation_size(2 * (bytes / 8) + key_doubles, 8), kPoolZeroed));
  double* accumulating = work;
  double* incoming = work + bytes / 8;
  auto* keys = reinterpret_cast<SortKey*>(incoming + bytes / 8);
  build_id_keys(&state->settings, &state->data, keys);

  empty_group_file(state->data.raw_obs_file);
  if (count > 0) {
    rewind_group_file(state->data.at_risk_file);
    const HostStatus status =
        sort_utility_file(state->data.at_risk_file, state->data.raw_obs_file, bytes, count, keys, key_count, nullptr);
    if (status != 0) end_step_sort_failed(status, "the score residuals by ID");
    rewind_group_file(state->data.raw_obs_file);
    read_group_file(state->data.raw_obs_file, accumulating, bytes);
    for (int64_t k = 1; k < count; ++k) {
      read_group_file(state->data.raw_obs_file, incoming, bytes);
      // Either way the swap leaves the open cluster in `accumulating`. With p = 1, residuals 1 and
      // 2 of one ID and 5 of the next add 9, then 25.
      if (same_id_values(&state->settings, &state->data, reinterpret_cast<const char*>(accumulating),
                         reinterpret_cast<const char*>(incoming)))
        vector_add(incoming, incoming, accumulating, p);
      else
        packed_rank1_update(accumulating, p, 1.0, target);
      std::swap(accumulating, incoming);
    }
    // No later record closes the last cluster; with count 1 this is the only update.
    packed_rank1_update(accumulating, p, 1.0, target);
  }
  // Freed through `work`, since the swaps may leave `accumulating` at the second buffer.
  pool_free(state->ledger.work_pool, work);
  empty_group_file(state->data.at_risk_file);
  empty_group_file(state->data.raw_obs_file);
}
