// SIMPLE: the descriptive statistics of the model's single-variable numeric
// effects (SimpleStatistics) and the frequencies of the CLASS levels
// (ClassLevelFreq), one table per stratum with STRATA. The data
// preparation leaves each stratum's statistics in the state (without
// STRATA) or in the step's per-stratum statistics file.
#include <cstring>

#include "dataprep/group_files.h"
#include "dataprep/risk_set_records.h"
#include "design/description/design_model.h"
#include "frontend/ground/completion_code.h"
#include "frontend/summaries/data_summary_parts.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/summaries/data_summaries.h"
#include "dataprep/stratum_text.h"
#include "frontend/summaries/summary_instances.h"
#include "frontend/statements/summary_table_definitions.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "host/text_routines.h"

namespace {

// Notes under the statistics (catalogue 0): covariates that depend on the
// time, and counting-process or entry-time input.
constexpr int32_t kTextTimeDependentStatistics = 29;
constexpr int32_t kTextCountingProcessStatistics = 283;
constexpr uint16_t kKeyTitleRule = 580;
// Room for a stratum's text.
constexpr int32_t kStratumTextSize = 1024;

// The statistics of one stratum: read from the per-stratum file with
// STRATA (the file is positioned at the stratum), else already in place.
void read_stratum_statistics(DesignRoom* design, PreparedData* data) {
  const int64_t columns = 8 * static_cast<int64_t>(design->model.design->column_count);
  UtilityHandle file = data->stratum_summary_file;
  read_group_file(file, data->column_sd, columns);
  read_group_file(file, data->column_max, columns);
  read_group_file(file, data->column_min, columns);
  if (design->model.design->class_count == 0) return;
  const int64_t levels = 8 * static_cast<int64_t>(data->level_slot_count);
  read_group_file(file, data->level_freq, levels);
  read_group_file(file, data->level_weight, levels);
}

// A "title" object that starts a stratum's table.
void start_stratum_title(OutputSetup* output) {
  MethodArgument create[] = {text_argument(kKeyContext, "template"), text_argument(kKeyKind, "title"),
                             object_result_argument(kKeyResultObject), integer_argument(kKeyUnknown148, -1),
                             character_argument(kKeyTitleRule, '-')};
  check_host_call(invoke_method(output->output_root, nullptr, kMethodCreateObject, 5, create));
}

using StratumRowsFn = void (*)(DesignRoom* design, PreparedData* data, OutputSetup* output, const StratumNode* stratum);

// One instance of `table` per stratum with STRATA (the strata numbered from
// 1, skipped ones included; the file rewound first), else one for the whole
// group; `rows` writes the stratum's rows.
void print_per_stratum(StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output,
                       HostObject* table, const char* template_name, StratumRowsFn rows) {
  char text[kStratumTextSize];
  if (settings->strata_var_count == 0) {
    const int32_t length = stratum_text(settings, nullptr, 2, text, kStratumTextSize);
    open_summary_instance(output, table, template_name,
                          {{"StratumID", text_object_argument(0, host_text_from_literal(text, length))}});
    rows(design, data, output, data->strata_list);
    finish_summary_instance(output, table);
    return;
  }
  rewind_group_file(data->stratum_summary_file);
  double number = 0;
  for (StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    ++number;
    if (s->excluded) continue;
    read_stratum_statistics(design, data);
    start_stratum_title(output);
    output->table_row_buffer[kSimpleStratum] = number;
    const int32_t length = stratum_text(settings, s, 2, text, kStratumTextSize);
    open_summary_instance(output, table, template_name,
                          {{"StratumID", text_object_argument(0, host_text_from_literal(text, length))}});
    rows(design, data, output, s);
    finish_summary_instance(output, table);
  }
}

const ColumnNameRef* group_parameter_names(const DesignRoom* design) {
  return design->active_parameter_names != nullptr ? design->active_parameter_names : design->parameter_names;
}
const ColumnNameRef* group_parameter_labels(const DesignRoom* design) {
  return design->active_parameter_labels != nullptr ? design->active_parameter_labels : design->parameter_labels;
}

// Effects without a CLASS member and with at most one numeric member.
bool described_effect(const ModelEffect& e) { return e.class_count == 0 && e.continuous_count <= 1; }

void simple_statistics_rows(DesignRoom* design_room, PreparedData* data, OutputSetup* output,
                            const StratumNode* stratum) {
  const DesignModel* design = design_room->model.design;
  double* row = output->table_row_buffer;
  const ColumnNameRef* names = group_parameter_names(design_room);
  const ColumnNameRef* labels = group_parameter_labels(design_room);
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    if (!described_effect(effect) || effect.column_count == 0 || stratum == nullptr) continue;
    const int32_t p = effect.first_column;
    copy_padded(names[p].text, names[p].length, output->summary_label, output->simple_name_width);
    row[kSimpleN] = stratum->freq_sum;
    row[kSimpleMean] = stratum->design_means[p];
    row[kSimpleStdDev] = data->column_sd[p];
    row[kSimpleMinimum] = data->column_min[p];
    row[kSimpleMaximum] = data->column_max[p];
    if (design_room->label_width > 0)
      copy_padded(labels[p].text, labels[p].length, output->summary_value, design_room->label_width);
    emit_table_row(output->simple_statistics_table);
  }
}

void class_level_freq_rows(DesignRoom* design_room, PreparedData* data, OutputSetup* output, const StratumNode*) {
  const DesignModel* design = design_room->model.design;
  ClassLevelTableWork* work = output->class_level_tables;
  double* row = output->table_row_buffer;
  int32_t slot = 0;
  for (int32_t k = 0; k < design->class_count; ++k) {
    const ClassVariable& c = design->classes[k];
    const VariableEntry* v = c.variable;
    copy_padded(v != nullptr ? v->name : nullptr, v != nullptr ? v->name_length : 0, work->class_name,
                work->class_name_width);
    work->control = '1';
    for (int32_t level = 0; level < c.level_count; ++level, ++slot) {
      copy_padded(c.level_texts[level], c.level_lengths[level], work->level_value, work->level_value_width);
      row[kLevelFreq] = data->level_freq[slot];
      row[kLevelWeight] = data->level_weight[slot];
      emit_table_row(work->freq_table);
      work->control = '0';
      std::memset(work->class_name, ' ', static_cast<size_t>(work->class_name_width));
    }
  }
}

// Under the statistics, a note on what they describe when the time changes
// the covariates or the risk sets.
void note_time_dependence(StepLedger* ledger, StepSettings* settings, OutputSetup* output) {
  if (settings->program_reads_time) {
    write_text_line(output->output_root, 1, 'l', catalogue_label(kTextTimeDependentStatistics));
    raise_completion_code(ledger, kCodeWarning);
  } else if (settings->time_input_kind != kTimeSingle) {
    write_text_line(output->output_root, 1, 'l', catalogue_label(kTextCountingProcessStatistics));
  }
}

}  // namespace

void print_simple_statistics(ProcedureState* state) {
  print_per_stratum(&state->settings, &state->design, &state->data, &state->output,
                    state->output.simple_statistics_table, "Quor.Tolma.SimpleStatistics", &simple_statistics_rows);
  note_time_dependence(&state->ledger, &state->settings, &state->output);
}

void print_class_level_freq(ProcedureState* state) {
  print_per_stratum(&state->settings, &state->design, &state->data, &state->output,
                    state->output.class_level_tables->freq_table, "Quor.Tolma.ClassLevelFreq", &class_level_freq_rows);
}

void print_descriptive_statistics(ProcedureState* state) {
  if (state->settings.bayes != nullptr && state->settings.bayes->spline_count != 0) return;
  if (state->output.simple_statistics_table != nullptr) print_simple_statistics(state);
  if (state->design.class_used != nullptr && state->output.class_level_tables != nullptr &&
      state->output.class_level_tables->freq_table != nullptr)
    print_class_level_freq(state);
}
