// The parameter estimates table. Its first column holds the effect's name,
// the ClassVal columns the level values of the effect's value-carrying
// members (CLASS members first, then constructed ones), by position: the
// k-th ClassVal column is as wide as the widest k-th member of any effect.
// The name and the value fields lie side by side in the row's parameter
// text.
#include <algorithm>
#include <cstdio>

#include "design/description/design_model.h"
#include "frontend/statements/fit_table_definitions.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/class_level_labels.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/step_memory.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"

namespace {

enum EstimatesLabel : int32_t {
  kLabelParameterEstimates = 41,
  kLabelStdErrRatio = 79,
};
// Labels of the hazard-ratio limits (catalogue 405, with the level in percent).
enum EstimatesLimitMessage : int32_t {
  kMessageWaldLower = 82,
  kMessageWaldUpper = 83,
  kMessageProfileLower = 551,
  kMessageProfileUpper = 552,
};

// Takes the wider of the widest level text and, where the member has labels, their stored width,
// so that either form fits the column. class_level_labels may be null, and then the level text
// alone decides.
int32_t class_member_width(const DesignRoom* design, int32_t member) {
  const ClassVariable& c = design->model_design->classes[member];
  int32_t width = widest_level_text(c);
  if (design->class_level_labels != nullptr && design->class_level_labels[member].has_labels)
    width = std::max(width, design->class_level_labels[member].width);
  return width;
}

// The widths of the value positions over all effects; returns their number.
int32_t value_widths(DesignRoom* design_room, int32_t* widths) {
  // Runs twice for one table: with null widths it just counts the positions so that the array can
  // be sized, then it fills that array. The second run reads widths[k] before writing it, so the
  // array must come in with its starting values set.
  const DesignModel* design = design_room->model_design;
  int32_t count = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    // k carries on from the CLASS loop into the constructed loop: an effect with two CLASS members
    // and one constructed member uses positions 0, 1 and 2. The count returned is the largest k
    // and not a sum, so effects with 2 and 3 members give 3.
    int32_t k = 0;
    for (int32_t m = 0; m < effect.class_count; ++m, ++k)
      if (widths != nullptr) widths[k] = std::max(widths[k], class_member_width(design_room, effect.class_members[m]));
    for (int32_t m = 0; m < effect.constructed_count; ++m, ++k)
      if (widths != nullptr)
        widths[k] = std::max(widths[k], design->entries[effect.constructed[m]].max_label_length);
    count = std::max(count, k);
  }
  return count;
}

// Starts at 1 so that the column has a width even without effects. Besides returning the name
// width it may raise design->label_width to the offset's label length, which later decides whether
// the table gets a Label column.
int32_t parameter_name_width(StepSettings* settings, DesignRoom* design) {
  int32_t width = 1;
  for (int32_t e = 0; e < design->model_design->effect_count; ++e)
    width = std::max(width, design->effect_names[e].length);
  if (settings->has_offset) {
    const VariableEntry* offset = design->model.offset_var->variable;
    width = std::max<int32_t>(width, offset->name_length);
    if (offset->label != nullptr) design->label_width = std::max<int32_t>(design->label_width, offset->label_length);
  }
  return std::min(width, kResultTextWidth);
}

void size_parameter_text(StepLedger* ledger, StepSettings* settings, DesignRoom* design, ResultRow* row) {
  row->value_column_count = value_widths(design, nullptr);
  row->value_widths = make_step_array<int32_t>(ledger, row->value_column_count);
  value_widths(design, row->value_widths);
  row->name_width = parameter_name_width(settings, design);
  // Adds in double so that many wide positions cannot overflow an int32 on the way. With a name
  // width of 12 and value widths 3 and 0, the 0 is raised to 1 and the total is 16 characters.
  double text_width = row->name_width;
  for (int32_t k = 0; k < row->value_column_count; ++k) {
    row->value_widths[k] = std::max(row->value_widths[k], 1);
    text_width += row->value_widths[k];
  }
  row->text_width = step_array_bytes(text_width, 1);
  // The row's default_text serves up to kResultTextWidth characters; a longer row gets step memory
  // of its own.
  row->parameter_text = row->text_width > kResultTextWidth ? make_step_array<char>(ledger, row->text_width)
                                                           : row->default_text;
}

void add_numeric(HostObject* table, const char* name, double* field, TextObject* label = nullptr) {
  ColumnSpec column{kColumnNumeric, name, field};
  column.label = label;
  add_table_column(table, column);
}

// A risk_alpha of 0.05 puts 95 into the label.
TextObject* limit_label(StepSettings* settings, int32_t message) {
  return host_text_from_message(kCatalogueProcedure, message, 100.0 * (1.0 - settings->risk_alpha));
}

}  // namespace

void define_parameter_estimates_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                      OutputSetup* output) {
  ResultRow* row = output->result_row;
  // Has to come before the columns are added: they take their text addresses and widths from the
  // row, and the Label test at the end reads the label_width that this call may raise.
  size_parameter_text(ledger, settings, design, row);
  HostObject* table = create_table_object(output, &output->parameter_estimates_table, "ParameterEstimates",
                                          catalogue_label(kLabelParameterEstimates));
  ColumnSpec parameter{kColumnCharacter, "Parameter", row->parameter_text};
  parameter.width = row->name_width;
  add_table_column(table, parameter);
  // The value fields follow the name without separators: with a name width of 12 and value widths
  // 3 and 1, ClassVal1 starts at 12 and ClassVal2 at 15.
  int32_t offset = row->name_width;
  for (int32_t k = 0; k < row->value_column_count; ++k) {
    char name[24];
    std::snprintf(name, sizeof name, "ClassVal%d", k + 1);
    ColumnSpec value{kColumnCharacter, name, row->parameter_text + offset};
    value.width = row->value_widths[k];
    value.column_template = "GenericClassValue";
    add_table_column(table, value);
    offset += row->value_widths[k];
  }
  add_numeric(table, "DF", &row->df);
  add_numeric(table, "Estimate", &row->estimate);
  add_numeric(table, "StdErr", &row->std_error);
  if (settings->cov_kind > kCovarianceModel && !settings->competing_risks)
    add_numeric(table, "StdErrRatio", &row->std_error_ratio, catalogue_label(kLabelStdErrRatio));
  add_numeric(table, "ChiSq", &row->chi_square);
  add_numeric(table, "ProbChiSq", &row->p_value);
  add_numeric(table, "HazardRatio", &row->hazard_ratio);
  // Wald and profile limits are tested independently, so a request for both gives four columns.
  if (settings->risklimits & kHazardRatioWaldLimits) {
    add_numeric(table, "HRLowerCL", &row->wald_lower, limit_label(settings, kMessageWaldLower));
    add_numeric(table, "HRUpperCL", &row->wald_upper, limit_label(settings, kMessageWaldUpper));
  }
  if (settings->risklimits & kHazardRatioProfileLimits) {
    add_numeric(table, "HRLowerPLCL", &row->profile_lower, limit_label(settings, kMessageProfileLower));
    add_numeric(table, "HRUpperPLCL", &row->profile_upper, limit_label(settings, kMessageProfileUpper));
  }
  if (design->label_width > 0) {
    ColumnSpec label{kColumnCharacter, "Label", row->label_text};
    label.width = std::min(design->label_width, kResultTextWidth);
    add_table_column(table, label);
  }
  end_table_columns(table);
}
