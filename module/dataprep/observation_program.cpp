#include "dataprep/observation_program.h"

#include <cstring>

#include "dataprep/preparation_messages.h"
#include "design/rows/design_rows.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "missing_values.h"
#include "program_symbols.h"

HostStatus prepare_observation_program(StepSettings* settings, DesignRoom* design, PreparedData* data) {
  return host_program_request_94(0, &settings->program_workspace, data->model_value_addresses,
                                 design->model_design->continuous_count);
}

namespace {

// The run's inputs: the model variables missing, the stored observation's
// program values, and the time when the statements read it.
void load_program_inputs(DesignRoom* design, PreparedData* data, const double* stored, const double* time) {
  const int32_t numeric_count = design->model_design->continuous_count;
  const double missing = make_missing_value(kMissingOrdinary);
  for (int32_t j = 0; j < numeric_count; ++j) *data->model_value_addresses[j] = missing;
  for (int32_t i = 0; i < data->program_numeric_count; ++i) *data->program_numeric_addresses[i] = stored[i];
  if (data->program_char_count > 0)
    scatter_pieces(reinterpret_cast<const char*>(stored + data->program_numeric_count),
                   data->program_char_addresses, data->program_char_count,
                   reinterpret_cast<const uint16_t*>(data->program_char_lengths));
  if (time != nullptr) *data->time_value_address = *time;
}

void take_model_values(DesignRoom* design, PreparedData* data, double* values) {
  for (int32_t j = 0; j < design->model_design->continuous_count; ++j) values[j] = *data->model_value_addresses[j];
}

// The design row from the model values and the stored CLASS level words.
void build_design_row(DesignRoom* design, PreparedData* data, const double* stored, const double* values, double* row) {
  const int32_t level_words = (design->model.design->class_count + 1) / 2;
  const auto* levels = reinterpret_cast<const int32_t*>(stored + data->model_value_count - level_words);
  compute_design_row(&design->model, values, levels, row);
}

}  // namespace

bool run_observation_program(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             const double* stored, const double* time, double* values) {
  load_program_inputs(design, data, stored, time);
  const HostStatus status = host_run_program(&settings->program_workspace);
  if (status < 0 && status_facility(status) != kProgramErrorFacility) {
    // The host could not make the run: no error of the statements, and never
    // taken for a run that left the model variables missing. It ends the
    // step as any failed host call does.
    host_write_message(kCatalogueProcedure, kMessageProgramRunFailed);
    check_status(status);
  }
  if (status != 0) {
    // The report is the message about the program; its answer adds nothing.
    static_cast<void>(host_report_program_error(status));
    check_host_call(host_discard_program(&settings->program_workspace));
    raise_completion_code(ledger, kCodeWarning);
  }
  take_model_values(design, data, values);
  return status == 0;
}

bool observation_deleted(StepSettings* settings) { return host_program_deleted(&settings->program_workspace) == 1; }

bool compute_row_at_time(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                         const double* stored, double time, double* values, double* row) {
  const bool ran = run_observation_program(ledger, settings, design, data, stored, &time, values);
  build_design_row(design, data, stored, values, row);
  return ran;
}

bool try_row_at_time(StepSettings* settings, DesignRoom* design, PreparedData* data, const double* stored, double time,
                     double* values, double* row) {
  load_program_inputs(design, data, stored, &time);
  int32_t kept = 0;
  check_host_call(host_try_program(&settings->program_workspace, &kept));
  if (kept == 0) return false;
  take_model_values(design, data, values);
  build_design_row(design, data, stored, values, row);
  return true;
}
