// The tables that describe the data of a BY group, printed after its
// preparation and before the fit: the model information and the number of
// observations, the CLASS levels, the constructed effects, the event and
// censoring summary and the risk sets.
#include "frontend/summaries/data_summaries.h"

#include <algorithm>
#include <cstring>

#include "dataprep/risk_set_records.h"
#include "design/constructed/constructed_effect_tables.h"
#include "design/description/design_model.h"
#include "frontend/summaries/data_summary_parts.h"
#include "frontend/statements/model_info_rows.h"
#include "frontend/summaries/summary_instances.h"
#include "frontend/statements/summary_table_definitions.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "missing_values.h"

namespace {

// Method 439 on the output root: the procedure's output starts.
constexpr int32_t kOutputStarts = 2;
// The column headers of NObs (catalogue 0).
enum NobsText : int32_t {
  kTextObservationsRead = 534,
  kTextObservationsUsed = 535,
  kTextFrequenciesRead = 536,
  kTextFrequenciesUsed = 537,
};

// Fills the first `censor_value_count` slots of the row buffer with the ordinary missing value,
// the state each model-information row is expected to start from.
void preset_numeric_values(StepSettings* settings, OutputSetup* output) {
  const double none = make_missing_value(kMissingOrdinary);
  std::fill(output->table_row_buffer, output->table_row_buffer + settings->censor_value_count, none);
}

// Called back by `visit_model_info_rows` for each row, between the opening and the finish of the
// ModelInfo instance. It relies on the numeric slots being missing on entry and leaves them so
// again; the last argument is unused, and `print_model_info` passes null for it.
void emit_model_info_row(StepSettings* settings, OutputSetup* output, const ModelInfoRow& row, void*) {
  copy_padded(row.label, row.label_length, output->summary_label, kInfoLabelWidth);
  copy_padded(row.value, row.value_length, output->summary_value, kInfoValueWidth);
  copy_padded(row.text, row.text != nullptr ? row.text_length : 0, output->summary_text, kInfoTextWidth);
  // The same index serves both arrays, so a value keeps its own slot whichever row carries it:
  // first 8 and count 3 copy values 8, 9 and 10 into slots 8, 9 and 10.
  for (int32_t k = 0; k < row.censoring_count; ++k)
    output->table_row_buffer[row.censoring_first + k] = settings->censor_values[row.censoring_first + k];
  emit_table_row(output->model_info_table);
  // Without this refill the next row would still carry these censoring values. A row that has none
  // wrote no numeric slot, so it skips the work.
  if (row.censoring_count > 0) preset_numeric_values(settings, output);
}

void start_procedure_output(OutputSetup* output) {
  MethodArgument start = integer_argument(kKeyTextBlockOption442, kOutputStarts);
  check_host_call(invoke_method(output->output_root, nullptr, kMethodManagerRequest439, 1, &start));
}

// The counts read come ready from the data preparation, while the counts used are summed here over
// every stratum, excluded ones too. An empty strata list gives 0 for both sums.
void print_nobs(StepSettings* settings, PreparedData* data, OutputSetup* output) {
  double* row = output->table_row_buffer;
  double used = 0, frequencies_used = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    used += s->record_count;
    frequencies_used += s->freq_sum;
  }
  // The paired layout writes each observation as two records.
  if (data->paired_records) used /= 2;
  row[kNobsRead] = data->obs_read_total;
  // With paired records, 200 stratum records are reported as 100 here; the frequency sum is not
  // halved.
  row[kNobsUsed] = used;
  row[kFreqsRead] = data->obs_freq_total;
  row[kFreqsUsed] = frequencies_used;
  open_summary_instance(output, output->nobs_table, "Quor.Tolma.NObs",
                        {{"PFreq", integer_argument(0, settings->has_freq ? 1 : 0)},
                         {"NObsReadText", text_object_argument(0, catalogue_label(kTextObservationsRead))},
                         {"NObsUsedText", text_object_argument(0, catalogue_label(kTextObservationsUsed))},
                         {"SumFreqsReadText", text_object_argument(0, catalogue_label(kTextFrequenciesRead))},
                         {"SumFreqsUsedText", text_object_argument(0, catalogue_label(kTextFrequenciesUsed))}});
  emit_table_row(output->nobs_table);
  finish_summary_instance(output, output->nobs_table);
}

}  // namespace

// The order matters: the buffer is preset before the first row is emitted, and NObs comes after
// ModelInfo is finished because it writes its counts into the same row buffer.
void print_model_info(ProcedureState* state) {
  preset_numeric_values(&state->settings, &state->output);
  // With a BAYES record the start request is not sent from here.
  if (state->settings.bayes == nullptr) start_procedure_output(&state->output);
  open_summary_instance(&state->output, state->output.model_info_table, "Quor.Tolma.ModelInfo",
                        {{"valwidth", integer_argument(0, state->output.info_value_width)},
                         {"labwidth", integer_argument(0, state->output.info_label_width)},
                         {"valwidth_max", integer_argument(0, state->output.info_value_width_max)},
                         {"labwidth_max", integer_argument(0, state->output.info_label_width_max)}});
  visit_model_info_rows(&state->settings, &state->design, &state->data, &state->inference, &state->output,
                        &emit_model_info_row, nullptr);
  finish_summary_instance(&state->output, state->output.model_info_table);
  print_nobs(&state->settings, &state->data, &state->output);
}

// ModelInfo and NObs are printed for every group; each later table depends on its own condition,
// and the calls below fix the order of the output.
void print_data_summaries(ProcedureState* state) {
  print_model_info(state);
  // Only the use of CLASS variables is tested here; `print_class_level_info` itself returns when
  // its work record or table is null.
  if (state->design.class_used != nullptr) print_class_level_info(state);
  if (state->settings.random_spec != nullptr) print_random_level_info(&state->ledger, &state->settings, &state->output);
  DesignModel* design = state->design.model.design;
  if (design != nullptr && design->entry_count > 0) write_constructed_effect_tables(state->output.output_root, design);
  // Mode 1 prints one row per distinct pattern and mode 2 one row per stratum; any other mode
  // prints neither. Both printers define the event table themselves when it is still null.
  if (state->settings.event_summary_mode == 1) print_event_patterns(&state->settings, &state->data, &state->output);
  if (state->settings.event_summary_mode == 2) print_event_summary(&state->settings, &state->data, &state->output);
  if (state->settings.atrisk) print_risk_set_info(&state->ledger, &state->settings, &state->data, &state->output);
}
