#include "survival/adjustment_rows.h"

#include <algorithm>
#include <cstring>

#include "data_set.h"
#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "dataprep/risk_set_records.h"
#include "design/description/design_model.h"
#include "design/rows/design_rows.h"
#include "frontend/statements/observation_record_binding.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/number_routines.h"
#include "missing_values.h"
#include "survival/covariate_set_reading.h"

namespace {

// Where an observation's stored program inputs keep the programming
// statements' copy of the GROUP= variable: its numeric place, or its text
// piece (byte offset after the numeric places, and length). -1: the
// statements do not read the variable.
struct ProgramGroupInput {
  int32_t numeric = -1;
  int64_t text_offset = -1;
  int32_t text_length = 0;
};

ProgramGroupInput find_program_group_input(const StepSettings* settings, const DesignRoom* design,
                                           const PreparedData* data) {
  ProgramGroupInput input;
  const DirectAdjustmentRequest* request = settings->diradj_request;
  if (settings->has_program_statements == 0 || request == nullptr || request->grouped == 0) return input;
  const int32_t number = design->model_design->classes[request->group_class_var].variable->number;
  for (int32_t i = 0; i < data->program_numeric_count; ++i)
    if (data->program_var_numbers[i] == number) input.numeric = i;
  int64_t offset = 0;
  for (int32_t c = 0; c < data->program_char_count; ++c) {
    if (data->program_var_numbers[data->program_numeric_count + c] == number) {
      input.text_offset = offset;
      input.text_length = data->program_char_lengths[c];
    }
    offset += data->program_char_lengths[c];
  }
  return input;
}

// The statements compute the covariates from the imposed level, as the
// design columns of the GROUP= effect do: its value replaces the stored
// one (a text blank-padded to the variable's length).
void impose_program_level(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                          const ProgramGroupInput& input, int32_t level, double* stored) {
  const LevelRawValue& value =
      design->model_design->classes[settings->diradj_request->group_class_var].raw_values[level];
  if (input.numeric >= 0) stored[input.numeric] = value.number;
  if (input.text_offset < 0) return;
  char* text = reinterpret_cast<char*>(stored + data->program_numeric_count) + input.text_offset;
  std::memset(text, ' ', static_cast<size_t>(input.text_length));
  std::memcpy(text, value.text, static_cast<size_t>(std::clamp(value.length, 0, input.text_length)));
}

// The design row of one observation record, its offset and weight; false
// when the observation is left out.
bool adjustment_row(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, double* record,
                    int32_t level, const ProgramGroupInput& group_input, double* program_values, double* row) {
  const int32_t p = data->param_count;
  const double* lead = record + data->time_slot + data->time_count;
  int32_t k = 1;
  const double freq = settings->has_freq ? lead[k++] : 1.0;
  const double weight = settings->has_weight ? lead[k++] : 1.0;
  const double offset = settings->has_offset ? lead[k++] : 0.0;
  if (is_missing(freq) || is_missing(weight) || is_missing(offset)) return false;
  if (weight < 0 || !(freq * weight > 0)) return false;
  auto* levels = reinterpret_cast<int32_t*>(record + first_level_slot(design, data));
  if (level >= 0) levels[settings->diradj_request->group_class_var] = level;
  double* stored = record + first_model_slot(data);
  const double* numeric = stored;
  if (settings->has_program_statements != 0) {
    if (level >= 0) impose_program_level(settings, design, data, group_input, level, stored);
    if (!run_observation_program(ledger, settings, design, data, stored, nullptr, program_values)) return false;
    numeric = program_values;
  }
  if (compute_design_row_validated(&design->model, numeric, levels, row) != 0) return false;
  if (any_missing(row, p)) return false;
  row[p] = offset;
  row[p + 1] = freq * weight;
  return true;
}

int64_t group_observation_count(const PreparedData* data) {
  int64_t count = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next()) count += s->obs_read;
  return count;
}

// The rows of the COVARIATES= data set: each set the BY group reads, with
// the level imposed, weighing 1 (whatever FREQ or WEIGHT variables it
// holds); a set with a value that is not a level, a missing value or a row
// that cannot be built is left out. -1 when COVARIATES= has no set for the
// BY group (already reported).
int64_t build_covariate_adjustment_rows(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                        PreparedData* data, InferenceResults* inference, int32_t level, int32_t* levels,
                                        double* rows, double* total_weight) {
  *total_weight = 0;
  if (!start_covariate_sets(ledger, settings)) return -1;
  const int32_t p = data->param_count;
  const int32_t width = adjustment_row_length(p);
  const int64_t capacity = adjustment_row_capacity(settings, data);
  const DirectAdjustmentRequest* request = settings->diradj_request;
  const int32_t imposed = level >= 0 ? request->group_class_var : -1;
  const double* numeric = inference->covariates_numeric_values;
  int64_t count = 0;
  while (count < capacity && read_covariate_set(settings, inference)) {
    double* row = rows + count * width;
    if (compute_covariate_set_xbeta(design, numeric, inference->covariates_class_values, levels, row, imposed, level) !=
        0)
      continue;
    row[p] = settings->has_offset ? numeric[design->model_design->continuous_count] : 0.0;
    if (any_missing(row, p + 1)) continue;
    row[p + 1] = 1;
    ++count;
  }
  *total_weight = static_cast<double>(count);
  return count;
}

}  // namespace

int64_t adjustment_row_capacity(const StepSettings* settings, const PreparedData* data) {
  if (settings->baseline_covariates == nullptr) return group_observation_count(data);
  int64_t observations = 0;
  check_host_call(host_get_data_set_attribute(static_cast<DataSetHandle*>(settings->baseline_covariates),
                                              kAttributeObservationCount, &observations));
  return std::max<int64_t>(observations, 0);
}

int64_t build_adjustment_rows(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                              InferenceResults* inference, int32_t level, double* program_values, int32_t* levels,
                              double* rows, double* total_weight) {
  if (settings->baseline_covariates != nullptr)
    return build_covariate_adjustment_rows(ledger, settings, design, data, inference, level, levels, rows,
                                           total_weight);
  const int32_t width = adjustment_row_length(data->param_count);
  const int64_t observations = group_observation_count(data);
  double* record = data->observation_record;
  const ProgramGroupInput group_input = find_program_group_input(settings, design, data);
  rewind_group_file(data->sorted_obs_file);
  int64_t count = 0;
  double weight = 0;
  for (int64_t i = 0; i < observations; ++i) {
    read_group_file(data->sorted_obs_file, record, data->record_bytes);
    double* row = rows + count * width;
    if (!adjustment_row(ledger, settings, design, data, record, level, group_input, program_values, row)) continue;
    weight += row[width - 1];
    ++count;
  }
  *total_weight = weight;
  return count;
}

void centre_adjustment_rows(int32_t p, const double* rows, int64_t count, const double* means, bool has_offset,
                            double* centred) {
  const int32_t width = adjustment_row_length(p);
  for (int64_t i = 0; i < count; ++i) {
    const double* in = rows + i * width;
    double* out = centred + i * width;
    for (int32_t j = 0; j < p; ++j) out[j] = in[j] - means[j];
    out[p] = has_offset ? in[p] - means[p] : 0.0;
    out[p + 1] = in[p + 1];
  }
}
