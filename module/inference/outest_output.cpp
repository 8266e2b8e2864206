/*
 * Fills the text fields of the step's shared OutestRow and writes one observation from it and the
 * caller's values. The row keeps its texts between writes, so a caller sets only what changes, and
 * sets it before the write.
 */
#include "inference/outest_output.h"

#include <algorithm>
#include <cstring>

#include "data_set.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "inference/inference_messages.h"

namespace {

// The level host_report_handle_status reports a failed write at.
constexpr int32_t kWriteFailureLevel = 4;

// Blanks the field, then overlays the text, cut to the width and without a terminator: "COV" in a
// field of 8 gets five blanks after it.
void set_text(char* field, int32_t width, const char* text, int32_t length) {
  std::memset(field, ' ', static_cast<size_t>(width));
  std::memcpy(field, text, static_cast<size_t>(std::clamp(length, 0, width)));
}

}  // namespace

void set_outest_type(OutputSetup* output, const char* type) {
  OutestRow* row = output->outest_row;
  set_text(row->type, sizeof row->type, type, static_cast<int32_t>(std::strlen(type)));
}

void set_outest_status(OutputSetup* output, int32_t fit_status) {
  OutestRow* row = output->outest_row;
  std::memset(row->status, ' ', sizeof row->status);
  // One byte longer than the field and zeroed, so a text that fills the field still ends within
  // the buffer.
  char status[sizeof row->status + 1] = {};
  host_format_message(status, sizeof row->status, kCatalogueProcedure, kMessageOutestStatus + fit_status);
  std::memcpy(row->status, status, strnlen(status, sizeof row->status));
}

void set_outest_name(StepLedger* ledger, OutputSetup* output, const char* text, int32_t length) {
  OutestRow* row = output->outest_row;
  const int32_t name_width = std::clamp<int32_t>(ledger->max_name_length, 1, sizeof row->name);
  // Blanks the whole field, since set_text below touches only the first name_width characters.
  std::memset(row->name, ' ', sizeof row->name);
  set_text(row->name, name_width, text, length);
}

void write_outest_observation(StepLedger* ledger, OutputSetup* output_setup, double* values) {
  if (output_setup->outest_output == nullptr) return;
  OutputDataSet* output = output_setup->outest_output;
  output->buffer = values;
  const HostStatus status = host_write_observation_2(output, 0);
  const auto* handle = static_cast<const DataSetHandle*>(output_setup->outest_data);
  // A failure shows as a nonzero return or a negative handle status; the return value is the one
  // reported when both are set.
  if (status != 0 || handle->status < 0) {
    check_host_call(host_report_handle_status(&output_setup->outest_data, status != 0 ? status : handle->status,
                                              kWriteFailureLevel));
    raise_completion_code(ledger, kCodeWarning);
    // Later calls return at the null test above.
    output_setup->outest_output = nullptr;
  }
}
