/*
 * Builds the leading columns of a hazard ratio table and opens instances of it. The columns are
 * bound to memory, not values: the caller defines the table once, then fills the label,
 * description and coefficient fields as needed before each row is emitted. Both functions take the
 * variable from the comparison set, so the set must be ready before either is called.
 */
#include "inference/hazard_ratio_columns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"
#include "inference/inference_messages.h"

namespace {

// Fits "_Var", a number of up to ten digits, "_" and the terminator: 4 + 10 + 1 + 1 = 16.
constexpr int32_t kCoefficientNameSize = 16;

}  // namespace

HostObject* define_comparison_columns(StepLedger* ledger, DesignRoom* design, PreparedData* data, OutputSetup* output,
                                      const HazardRatioRequest* r, HazardRatioComparisonSet* set, HostObject** slot,
                                      double** coefficients) {
  const int32_t p = data->param_count;
  GroupArrays arrays(ledger);
  *coefficients = arrays.make<double>(std::max(p, 1), "the HAZARDRATIO row");
  // A request without a label counts as length 0; the field still gets one character, so the Label
  // column has memory to point at.
  const int32_t label_length = r->label != nullptr ? static_cast<int32_t>(std::strlen(r->label)) : 0;
  char* label_field = arrays.make<char>(label_length + 1.0, "the HAZARDRATIO row");
  // One check covers both allocations, and it comes before the table is created, so a failure
  // leaves `slot` untouched.
  if (arrays.failed()) return nullptr;
  if (label_length > 0) std::memcpy(label_field, r->label, static_cast<size_t>(label_length));
  const VariableEntry* v = hazard_ratio_variable(set);
  char name[kResultTextWidth];
  // The precision limits the copy to `name_length`, so the name need not end in a terminator; a
  // name too long for the buffer is cut.
  std::snprintf(name, sizeof name, "%.*s", static_cast<int32_t>(v->name_length), v->name);
  HostObject* table = create_table_object(output, slot, "HazardRatios", literal_label(name));
  ColumnSpec label{kColumnCharacter, "Label", label_field};
  // The Label column is added even without a label, at width 1 rather than 0.
  label.width = std::max(label_length, 1);
  label.label = catalogue_label(kTextHazardRatioLabel);
  add_table_column(table, label);
  ColumnSpec description{kColumnCharacter, "Description", description_buffer(set)};
  description.width = description_width(set);
  description.label = catalogue_label(kTextHazardRatioDescription);
  description.column_template = "FixedVar";
  add_table_column(table, description);
  if (r->show_coefficients) {
    // The active names take precedence when present; whichever list is used must have an entry for
    // each of the `p` parameters.
    const ColumnNameRef* names = design->active_parameter_names != nullptr ? design->active_parameter_names
                                                                           : design->parameter_names;
    for (int32_t j = 0; j < p; ++j) {
      char column[kCoefficientNameSize];
      std::snprintf(column, sizeof column, "_Var%d_", j + 1);
      // Each column reads its own element, so the coefficients of a comparison are written into
      // this array in parameter order before its row is emitted.
      ColumnSpec c{kColumnNumeric, column, &(*coefficients)[j]};
      c.label = host_text_from_message(kCatalogueProcedure, kMessageCoefficientLabel, names[j].length, names[j].text);
      c.column_template = "FixedVar";
      add_table_column(table, c);
    }
  }
  return table;
}

HostObject* open_hazard_ratio_instance(OutputSetup* output, const HazardRatioRequest* r,
                                       HazardRatioComparisonSet* set, HostObject* table, const char* template_name) {
  // An alpha of 0.05 gives a level of 95.
  const double level = (1.0 - r->alpha) * 100.0;
  const VariableEntry* v = hazard_ratio_variable(set);
  // The heading shows the variable's label, or its name when the label is absent or empty.
  const bool labelled = v->label != nullptr && v->label_length > 0;
  char variable_name[kResultTextWidth];
  std::snprintf(variable_name, sizeof variable_name, "%.*s",
                static_cast<int32_t>(labelled ? v->label_length : v->name_length), labelled ? v->label : v->name);
  char label_text[kResultTextWidth];
  std::snprintf(label_text, sizeof label_text, "%s: ", r->label != nullptr ? r->label : "");
  // Without a statement label the Label variable is left out altogether, not passed as the bare ":
  // " that `label_text` then holds.
  if (r->label != nullptr)
    return open_table_instance(output->output_manager, table, template_name,
                               {text_dynamic("Label", label_text), text_dynamic("VarName", variable_name),
                                double_dynamic("Confidence", level)});
  return open_table_instance(output->output_manager, table, template_name,
                             {text_dynamic("VarName", variable_name), double_dynamic("Confidence", level)});
}
