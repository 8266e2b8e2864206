/*
 * Maps a stratum's row index to an address inside a fetched page of the block file, and ends the
 * step when a page operation or sort fails. A reader starts with no page, and row fetches on
 * demand, releasing the page held before. A caller therefore has to call finish after its last
 * row.
 */
#include "fit/risk_set_block_rows.h"

#include <cassert>

#include "fit/fit_messages.h"
#include "host/host_entries.h"
#include "trap_exp_pow.h"

namespace {

constexpr int32_t kPageForRead = 0;

}  // namespace

double capped_risk_score(double eta) { return eta >= kRiskScoreCapPredictor ? kRiskScoreCap : trap_exp(eta); }

bool stratum_has_blocks(const StratumNode* stratum) { return !stratum->excluded && stratum->event_freq != 0; }

int32_t stratum_block_count(const RiskSetBlockFile* file, const StratumNode* stratum) {
  if (!stratum_has_blocks(stratum)) return 0;
  const int32_t r = file->rows_per_block;
  // Rounds up: 21 event times at 10 rows per block give (21 + 9) / 10 = 3 blocks.
  return (stratum->group_count + r - 1) / r;
}

void check_block_page_status(HostStatus status, const char* failed) {
  if (status == 0) return;
  host_report_status(0, status);
  if (status > 0) return;
  host_write_message(kCatalogueProcedure, kMessageBlockPageFailed, failed);
  host_end_step(kCodeFileFailure, 0);
}

void end_step_sort_failed(HostStatus status, const char* sorted) {
  host_report_status(0, status);
  host_write_message(kCatalogueProcedure, kMessageRobustSortFailed, sorted);
  host_end_step(kCodeFileFailure, 0);
  __builtin_unreachable();
}

void BlockRowReader::finish() {
  // Pages are numbered from 1, so 0 can mean none held and a repeated call does nothing.
  if (held_page_ == 0) return;
  const int64_t page = held_page_;
  held_page_ = 0;
  page_ = nullptr;
  check_block_page_status(host_paged_file_release(file_->block_file, page), "given back");
}

const double* BlockRowReader::row(int32_t index) {
  assert(index >= 0 && index < row_count_);
  const int32_t r = file_->rows_per_block;
  // With first_block_ 4 and r 10, index 23 is row 3 of page 6.
  const int64_t page = first_block_ + index / r;
  if (page != held_page_) {
    finish();
    void* address = nullptr;
    check_block_page_status(host_paged_file_fetch(file_->block_file, page, kPageForRead, &address), "read");
    held_page_ = page;
    page_ = static_cast<const char*>(address);
  }
  return reinterpret_cast<const double*>(page_ + static_cast<int64_t>(index % r) * file_->row_bytes);
}
