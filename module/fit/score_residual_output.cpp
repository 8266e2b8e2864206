// The score-residual data set of COVS (OUTSCORES=): one row per observation
// the final fit of the BY group used, in input order, with its sequence
// number, its ID values, its residuals SR1..SRp and the BY variables. The
// robust covariance of every fit keeps its residual rows in `scratch_file`
// (fit/score_residuals.h); once the group's final model stands they are
// sorted by the sequence number and appended.
#include "fit/score_residual_output.h"

#include <cassert>
#include <cstring>

#include "dataprep/group_files.h"
#include "fit/fit_messages.h"
#include "fit/risk_set_block_rows.h"
#include "fit/score_residuals.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/host_sort.h"
#include "host/pools.h"
#include "host/status_check.h"

void write_score_residual_rows(StepLedger* ledger, StepSettings* settings, PreparedData* data, OutputSetup* output) {
  CovsValueBlock* block = output->covs_value_block;
  if ((settings->cov_kind & kCovarianceRobust) == 0 || block == nullptr || block->output == nullptr) return;
  const int32_t p = data->param_count;
  const int32_t bytes = residual_row_bytes(settings, data);
  const auto count = static_cast<int64_t>(group_file_position(data->scratch_file) / bytes);
  // The robust covariance writes whole residual rows only.
  assert(group_file_position(data->scratch_file) == static_cast<double>(count) * bytes);
  auto* row = static_cast<double*>(pool_alloc(ledger->work_pool, bytes, kPoolZeroed));
  if (row == nullptr) end_step_without_memory("a row of the score residuals");
  const int32_t sequence_slot = (bytes - 8) / 8;
  const SortKey by_sequence{8 * sequence_slot, 8, kSortKeyDouble, kSortAscending, 0};

  empty_group_file(data->raw_obs_file);
  rewind_group_file(data->scratch_file);
  if (count > 0) {
    const HostStatus sorted =
        sort_utility_file(data->scratch_file, data->raw_obs_file, bytes, count, &by_sequence, 1, nullptr);
    if (sorted != 0) end_step_sort_failed(sorted, "the score residuals by observation");
    rewind_group_file(data->raw_obs_file);
  }
  // The data set's sequence number and ID variables are bound to the
  // observation record, its residuals to the row handed to the write.
  for (int64_t k = 0; k < count; ++k) {
    read_group_file(data->raw_obs_file, row, bytes);
    data->observation_record[0] = row[sequence_slot];
    std::memcpy(data->observation_record + 1, row + p, static_cast<size_t>(settings->id_value_bytes));
    const HostStatus written = host_write_observation(block->output, row);
    if (written != 0) {
      void* request = block->output;
      check_host_call(host_report_handle_status(&request, written, 4));
      host_write_message(kCatalogueProcedure, kMessageScoreResidualsNotWritten, "OUTSCORES=");
      raise_completion_code(ledger, kCodeWarning);
      // The data set is given up, its writing never ended: the host keeps
      // an earlier one of that name rather than one with rows missing.
      block->output = nullptr;
      break;
    }
  }
  pool_free(ledger->work_pool, row);
  empty_group_file(data->scratch_file);
  empty_group_file(data->raw_obs_file);
}
