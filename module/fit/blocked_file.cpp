/*
 * Chooses a page size for a group's blocked row file, opens the file through the host and closes
 * it again. Opening fixes the row layout first, because the page size, the one-row check and the
 * rows per block all derive from the row's byte length. A failure while opening ends the step, so
 * a caller that gets control back has room for at least one row per block.
 */
#include "fit/blocked_file.h"

#include <algorithm>
#include <cstring>

#include "frontend/ground/messages.h"
#include "frontend/ground/risk_set_block_file.h"
#include "host/host_entries.h"
#include "host/status_check.h"

namespace {

constexpr double kLargestPage = 2147483647.0;
constexpr int32_t kHostDefaultPage = -1;

[[noreturn]] void end_step_open_failed() {
  host_write_message(kCatalogueProcedure, kMessagePagedFileOpenFailed, "COVS");
  host_end_step(kCodeFileFailure, 0);
  __builtin_unreachable();
}

}  // namespace

int32_t blocked_file_page_size(int32_t largest_rows, int32_t record_length, int32_t page_step, int32_t page_max) {
  // Multiplied in double, since the product of two int32 values can pass the int32 range before it
  // is compared with the limits.
  const double bytes = static_cast<double>(largest_rows) * static_cast<double>(record_length);
  int32_t page;
  if (bytes > kLargestPage || bytes > page_max) {
    page = page_max;
  } else if (page_step <= 0 || bytes <= page_step) {
    page = std::max(page_step, 0);
  } else {
    // Rounds up to whole steps: 5600 bytes with a step of 4096 give 2 steps, a page of 8192.
    const int64_t steps = (static_cast<int64_t>(bytes) + page_step - 1) / page_step;
    page = static_cast<int32_t>(steps * page_step);
  }
  return std::max(page, record_length);
}

void open_blocked_file(StepSettings* settings, PreparedData* data) {
  RiskSetBlockFile* file = data->risk_block_file;
  const int32_t p = data->param_count;
  // With p = 3, Efron ties and a zph request, a row has 2*3 + 5 + 1 = 12 values, 96 bytes.
  file->row_length = (settings->ties == kTiesEfron ? 2 * p + 5 : p + 3) + (settings->zph_request != nullptr ? 1 : 0);
  file->row_bytes = 8 * file->row_length;

  int32_t default_page = 0, size_class = 0, page_step = 0, page_max = 0, reserved = 0;
  if (host_paged_file_sizes(&default_page, &size_class, &page_step, &page_max, &reserved) < 0) end_step_open_failed();
  UtilityFileDescriptor descriptor = make_utility_descriptor();
  int32_t page_size;
  int32_t open_size;
  if (settings->paged_default_sizes) {
    // The host's default page: the rows per block follow from the size the
    // host will use, not from the -1 that asks for it.
    page_size = default_page;
    open_size = kHostDefaultPage;
  } else {
    page_size = blocked_file_page_size(data->max_group_count, file->row_bytes, page_step, page_max);
    open_size = page_size;
    if (host_paged_file_configure(&descriptor, page_size, file->row_bytes) < 0) end_step_open_failed();
  }
  // A page that cannot hold one row would give blocks of no rows.
  if (page_size < file->row_bytes) end_step_open_failed();
  if (host_paged_file_open(&descriptor, open_size, settings->paged_size_class, &file->block_file) < 0)
    end_step_open_failed();
  // The division drops a tail too short for a row: 8192 / 96 gives 85.
  file->rows_per_block = page_size / file->row_bytes;
}

void close_blocked_file(PreparedData* data) {
  RiskSetBlockFile* file = data->risk_block_file;
  if (file->block_file != nullptr) {
    const HostStatus status = host_utility_close(reinterpret_cast<UtilityHandle>(file->block_file));
    if (status < 0) check_status(status);
  }
  // The null handle left here makes a repeated close skip the host call.
  std::memset(file, 0, sizeof *file);
}
