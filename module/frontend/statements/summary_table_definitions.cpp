/*
 * Defines the layout of tables that describe the data and the model. Each function creates a table
 * object, adds its columns in order and closes it with end_table_columns; no row is written here.
 * A column is tied to an element of table_row_buffer or to one of the text buffers of OutputSetup,
 * so those must be in place before a definition runs. The tables share these buffers: element 0 is
 * nValue in one, NObsRead in another and Stratum in a third, so the buffer holds the row of one
 * table at a time.
 */
#include "frontend/statements/summary_table_definitions.h"

#include <algorithm>
#include <cstring>

#include "frontend/statements/model_info_rows.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "variable_entry.h"

namespace {

// Table and column labels (catalogue 0).
enum SummaryLabel : int32_t {
  kLabelCensoredSummary = 6,
  kLabelTotal = 7,
  kLabelEvent = 8,
  kLabelSimpleStatistics = 9,
  kLabelVariable = 11,
  kLabelN = 12,
  kLabelMean = 13,
  kLabelStdDev = 14,
  kLabelMinimum = 15,
  kLabelMaximum = 16,
  kLabelLabel = 17,
  kLabelStratum = 18,
  kLabelCensored = 19,
  kLabelPercentCensored = 20,
  kLabelModelInfo = 259,
  kLabelNobs = 445,
  kLabelRiskSetInfo = 719,
  kLabelFailureSummary = 850,
};

// Keys 270 and 272 of a numeric column: the host picks the format of the
// values (99), and of a time (9).
constexpr int32_t kHostChosenFormat = 99;
constexpr int32_t kTimeFormat = 9;
// The Description column is at least this wide.
constexpr int32_t kLeastDescriptionWidth = 20;

double* row_element(OutputSetup* output, int32_t k) { return output->table_row_buffer + k; }

void add_numeric(HostObject* table, const char* name, double* field, int32_t label = 0) {
  ColumnSpec column{kColumnNumeric, name, field};
  if (label != 0) column.label = catalogue_label(label);
  add_table_column(table, column);
}

void add_text(HostObject* table, const char* name, char* field, int32_t width, int32_t label = 0) {
  ColumnSpec column{kColumnCharacter, name, field};
  column.width = width;
  if (label != 0) column.label = catalogue_label(label);
  add_table_column(table, column);
}

// The starting values are the smallest widths: cValue is at least 1 wide, while a text width still
// 0 after the visit means no row has text to show and drops the Label column.
struct InfoWidths {
  int32_t description = kLeastDescriptionWidth;
  int32_t value = 1;
  int32_t text = 0;
};

// Called through visit_model_info_rows with the InfoWidths behind `context`. Label lengths 12 and
// 15 leave the description at 20; a length of 31 raises it to 31 before the caller's cap.
void measure_info_row(StepSettings*, OutputSetup*, const ModelInfoRow& row, void* context) {
  auto* w = static_cast<InfoWidths*>(context);
  w->description = std::max(w->description, row.label_length);
  w->value = std::max(w->value, row.value_length);
  if (row.text != nullptr) w->text = std::max(w->text, row.text_length);
}

}  // namespace

void define_model_info_table(StepSettings* settings, DesignRoom* design, PreparedData* data,
                             InferenceResults* inference, OutputSetup* output) {
  InfoWidths widths;
  // The character widths depend on the rows, so a pass over them measures the widths before any
  // column is added.
  visit_model_info_rows(settings, design, data, inference, output, &measure_info_row, &widths);
  widths.description = std::min(widths.description, kInfoLabelWidth);
  // The value and text widths are kept as measured, with their limits stored beside them; only the
  // Description width is capped here. The info_label_width fields belong to the Label column, not
  // to Description.
  output->info_value_width = widths.value;
  output->info_value_width_max = kInfoValueWidth;
  output->info_label_width = widths.text;
  output->info_label_width_max = kInfoTextWidth;

  HostObject* table =
      create_table_object(output, &output->model_info_table, "ModelInfo", catalogue_label(kLabelModelInfo));
  add_text(table, "Description", output->summary_label, widths.description);
  add_text(table, "cValue", output->summary_value, widths.value);
  const int32_t numeric = model_info_numeric_columns(settings);
  for (int32_t k = 0; k < numeric; ++k) {
    char name[24];
    // The first numeric column has no number and the count starts at 2: three columns are nValue,
    // nValue2 and nValue3, on row elements 0, 1 and 2.
    if (k == 0)
      std::strcpy(name, "nValue");
    else
      host_format_text(name, sizeof name - 1, "nValue%d", k + 1);
    name[sizeof name - 1] = '\0';
    ColumnSpec column{kColumnNumeric, name, row_element(output, k)};
    column.format_code = kHostChosenFormat;
    add_table_column(table, column);
  }
  if (widths.text > 0) add_text(table, "Label", output->summary_text, widths.text);
  end_table_columns(table);
}

void define_nobs_table(OutputSetup* output) {
  HostObject* table = create_table_object(output, &output->nobs_table, "NObs", catalogue_label(kLabelNobs));
  add_numeric(table, "NObsRead", row_element(output, kNobsRead));
  add_numeric(table, "NObsUsed", row_element(output, kNobsUsed));
  add_numeric(table, "SumFreqsRead", row_element(output, kFreqsRead));
  add_numeric(table, "SumFreqsUsed", row_element(output, kFreqsUsed));
  end_table_columns(table);
}

void define_event_summary_table(StepSettings* settings, OutputSetup* output) {
  const bool competing = settings->competing_risks != 0;
  // Mode 2 is the layout by stratum, any other value the layout by pattern. Pattern and Stratum
  // exclude each other, so both can use kSummaryNumber; in mode 2 without STRATA variables neither
  // is defined and the table starts with Total.
  const bool per_stratum = settings->event_summary_mode == 2;
  const bool strata = per_stratum && settings->strata_var_count > 0;
  HostObject* table = create_table_object(output, &output->event_summary_table,
                                          competing ? "FailureSummary" : "CensoredSummary",
                                          catalogue_label(competing ? kLabelFailureSummary : kLabelCensoredSummary));
  if (!per_stratum) add_numeric(table, "Pattern", row_element(output, kSummaryNumber));
  if (strata) {
    add_numeric(table, "Stratum", row_element(output, kSummaryNumber), kLabelStratum);
    add_table_column(table, ColumnSpec{kColumnControl, "control_var", row_element(output, kSummaryControl)});
    add_strata_key_columns(settings, output, table);
  }
  add_numeric(table, "Total", row_element(output, kSummaryTotal), kLabelTotal);
  add_numeric(table, "Event", row_element(output, kSummaryEvents), kLabelEvent);
  // Under competing risks the counts run Total, Event, Compete, Censored; otherwise Total, Event,
  // Censored, followed by PctCens.
  if (competing) add_numeric(table, "Compete", row_element(output, kSummaryCompeting));
  add_numeric(table, "Censored", row_element(output, kSummaryCensored), kLabelCensored);
  if (!competing) add_numeric(table, "PctCens", row_element(output, kSummaryPercent), kLabelPercentCensored);
  // The count of observations whose event is missing is known only per
  // group; the column is always defined, and shows only when not all 0.
  add_numeric(table, per_stratum ? "EventMissing" : "Freq", row_element(output, kSummaryCount));
  end_table_columns(table);
}

void define_risk_set_info_table(StepSettings* settings, DesignRoom* design, OutputSetup* output) {
  HostObject* table =
      create_table_object(output, &output->risk_set_info_table, "RiskSetInfo", catalogue_label(kLabelRiskSetInfo));
  if (settings->strata_var_count > 0) add_numeric(table, "StratumNumber", row_element(output, kRiskSetStratum));
  // The time column is named and labelled after the first response variable, so the model's
  // responses must be set before this call.
  const VariableEntry* time = design->model.responses[0].variable;
  char name[kMaxVariableNameLength + 1] = {};
  // The array starts as zeros and has one byte more than the longest copy, so the name is
  // terminated even when it is cut; a negative length gives an empty name.
  std::memcpy(name, time->name, static_cast<size_t>(std::clamp<int32_t>(time->name_length, 0, kMaxVariableNameLength)));
  ColumnSpec column{kColumnNumeric, name, row_element(output, kRiskSetTime)};
  column.label = literal_label(name);
  column.column_template = "GenericTime";
  column.time_format_code = kTimeFormat;
  column.format_code = kHostChosenFormat;
  add_table_column(table, column);
  add_numeric(table, "Atrisk", row_element(output, kRiskSetAtRisk));
  add_numeric(table, "Event", row_element(output, kRiskSetEvents));
  end_table_columns(table);
}

void define_simple_statistics_table(StepSettings* settings, DesignRoom* design, OutputSetup* output,
                                    int32_t name_width) {
  HostObject* table = create_table_object(output, &output->simple_statistics_table, "SimpleStatistics",
                                          catalogue_label(kLabelSimpleStatistics));
  if (settings->strata_var_count > 0) add_numeric(table, "Stratum", row_element(output, kSimpleStratum), kLabelStratum);
  // The column is at least 1 wide even for a name_width of 0, and the width used is kept in
  // simple_name_width.
  output->simple_name_width = std::clamp<int32_t>(name_width, 1, kInfoLabelWidth);
  add_text(table, "Variable", output->summary_label, output->simple_name_width, kLabelVariable);
  add_numeric(table, "N", row_element(output, kSimpleN), kLabelN);
  add_numeric(table, "Mean", row_element(output, kSimpleMean), kLabelMean);
  add_numeric(table, "StdDev", row_element(output, kSimpleStdDev), kLabelStdDev);
  add_numeric(table, "Minimum", row_element(output, kSimpleMinimum), kLabelMinimum);
  add_numeric(table, "Maximum", row_element(output, kSimpleMaximum), kLabelMaximum);
  // The Label column is left out when label_width is 0. Its text goes through summary_value, the
  // buffer cValue uses, and its width is capped at the same kInfoValueWidth.
  if (design->label_width > 0)
    add_text(table, "Label", output->summary_value, std::min(design->label_width, kInfoValueWidth), kLabelLabel);
  end_table_columns(table);
}
