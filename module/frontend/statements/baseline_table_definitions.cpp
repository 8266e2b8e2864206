/*
 * Defines the output tables of baseline estimation: which columns each has and which memory field
 * feeds each one. Nothing here writes a row; a column is bound to the address of a field in the
 * shared state, so those fields must stay in place and be filled before a row goes out. The
 * explained variation and reference set tables are built directly on the host table, while both
 * plot tables go through PlotColumns, which also records every field for reading rows back. In
 * each definition, columns are added between create_table_object and end_table_columns, and the
 * order of the calls is the column order.
 */
#include "frontend/statements/baseline_table_definitions.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "data_set.h"
#include "design/description/design_model.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "variable_entry.h"

namespace {

// Message numbers that catalogue_label turns into column and table labels, so they must match the
// host's catalogue rather than follow a sequence of their own.
enum BaselineLabel : int32_t {
  kLabelStratum = 18,
  kLabelReferenceSet = 564,
  kLabelPredictiveInaccuracy = 842,
  kLabelPredictiveInaccuracyX = 843,
  kLabelExplainedVariation = 844,
};
// Keys 270 of a numeric column: the host picks the format.
constexpr int32_t kHostChosenFormat = 99;

// Where the state's statistic row keeps each curve (BaselinePhantom).
struct CurveColumn {
  int32_t request_bit;         // PlotRequestBit of the curve
  int32_t limits_bit;          // kPlotPointwiseLimits or kPlotHpdLimits, 0 for the curve itself
  const char* name;
  // Index into `statistic_row`. Elements 9, 11 and 12 each appear under two names, so an element
  // alone does not tell which curve it holds; the request bits do.
  int32_t element;
};
// The order here is the order of the curve columns in the plot table. A request of kPlotSurvival
// with kPlotPointwiseLimits, for example, picks Survival, LowerSurvival and UpperSurvival from
// elements 3, 5 and 6.
constexpr CurveColumn kCurveColumns[] = {
    {kPlotSurvival, 0, "Survival", 3},
    {kPlotSurvival, kPlotPointwiseLimits, "LowerSurvival", 5},
    {kPlotSurvival, kPlotPointwiseLimits, "UpperSurvival", 6},
    {kPlotSurvival, kPlotHpdLimits, "LowerHPDSurvival", 9},
    {kPlotSurvival, kPlotHpdLimits, "UpperHPDSurvival", 10},
    {kPlotCumulativeHazard, 0, "Cumhaz", 13},
    {kPlotCumulativeHazard, kPlotPointwiseLimits, "LowerCumhaz", 15},
    {kPlotCumulativeHazard, kPlotPointwiseLimits, "UpperCumhaz", 16},
    {kPlotCumulativeHazard, kPlotHpdLimits, "LowerHPDCumhaz", 11},
    {kPlotCumulativeHazard, kPlotHpdLimits, "UpperHPDCumhaz", 12},
    {kPlotMeanFunction, 0, "MCF", 9},
    {kPlotMeanFunction, kPlotPointwiseLimits, "LowerMCF", 11},
    {kPlotMeanFunction, kPlotPointwiseLimits, "UpperMCF", 12},
    {kPlotCumulativeIncidence, 0, "CIF", 18},
    {kPlotCumulativeIncidence, kPlotPointwiseLimits, "LowerCIF", 20},
    {kPlotCumulativeIncidence, kPlotPointwiseLimits, "UpperCIF", 21},
};

// Binds the column to the address of `field`, not to its present value. A null label or template
// goes into the ColumnSpec as it is.
void add_numeric(HostObject* table, const char* name, double* field, TextObject* label = nullptr,
                 const char* column_template = nullptr) {
  ColumnSpec column{kColumnNumeric, name, field};
  column.label = label;
  column.column_template = column_template;
  add_table_column(table, column);
}

// A column made from a host variable (key 2224): the host takes its name,
// kind and width from the variable.
void add_variable_column(HostObject* table, const VariableEntry* variable, void* field, const char* column_template,
                         int32_t width) {
  // Both branches below add one argument, so exactly five are filled; another argument needs a
  // larger array.
  MethodArgument arguments[5];
  int32_t n = 0;
  arguments[n++] = address_argument(kKeyColumnVariable, const_cast<VariableEntry*>(variable), kArgMatrixOut7);
  arguments[n++] = text_object_argument(kKeyLabel, host_text_from_literal(variable->name, variable->name_length));
  arguments[n++] = text_argument(kKeyTemplate, column_template);
  // A character column needs its width, a numeric one a format choice instead. `width` is ignored
  // for numeric variables, which is why callers can pass 0 for them.
  if (variable->type == kVariableCharacter)
    arguments[n++] = integer_argument(kKeyCharacterWidth, width);
  else
    arguments[n++] = integer_argument(kKeyColumnOption270, kHostChosenFormat);
  arguments[n++] = address_argument(kKeyFieldAddress, field);
  check_host_call(invoke_method(table, nullptr, kMethodAddColumn, n, arguments));
}

// `raw_offset` counts from the start of the strata key, but the value area begins after the key,
// so the key width is taken off. With a key of 16 bytes, a raw offset of 24 means byte 8 of the
// area. The offset must not be smaller than the key width.
char* strata_raw_value(StepSettings* settings, PreparedData* data, const StrataVariable& s) {
  return reinterpret_cast<char*>(data->strata_value_area) + (s.raw_offset - settings->strata_key_width);
}

// The reference row's cells: CLASS variables (their formatted level, in a
// field of the variable's formatted width that the cell points to), the
// numeric variables, then the OFFSET= variable.
void add_reference_columns(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, OutputSetup* output,
                           HostObject* table) {
  const DesignModel* design = design_room->model_design;
  // One pointer walks the row through all three groups, so the cells must already be allocated, at
  // least as many as reference_row_cells counts, and must be filled in this same order.
  ReferenceCell* cell = output->baseline_reference_row;
  for (int32_t k = 0; k < design->class_count; ++k, ++cell) {
    const ClassVariable& c = design->classes[k];
    // At least one byte, so that a CLASS variable with a level width of 0 still gets a field and a
    // column of valid width.
    const int32_t width = std::max(c.level_width, 1);
    // Step memory rather than a local buffer: the cell and the column both keep this address after
    // the function returns.
    char* text = make_step_array<char>(ledger, width);
    cell->text = text;
    cell->length = width;
    add_variable_column(table, c.variable, text, "GenericVar", width);
  }
  for (int32_t k = 0; k < design->continuous_count; ++k, ++cell)
    add_variable_column(table, design->continuous[k].variable, &cell->number, "GenericVar", 0);
  if (settings->has_offset)
    add_variable_column(table, design_room->model.offset_var->variable, &cell->number, "GenericVar", 0);
}

// The names of the covariate sets' column in the graphs: the values text's
// column, and the legend's title over the sets.
constexpr char kCovariateValuesColumn[] = "_Covariates_";
constexpr char kCovariateSetLabel[] = "Covariate Set";

// The one model variable that tells the covariate sets apart: the only
// numeric variable of a model without OFFSET= and CLASS variables, or the
// only CLASS variable in a model without numeric ones; with its field of
// the COVARIATES= row (`width` 0 for the numeric value).
struct IdentifyingVariable {
  const VariableEntry* variable = nullptr;
  void* field = nullptr;
  int32_t width = 0;
};

IdentifyingVariable single_model_variable(const StepSettings* settings, const DesignRoom* design_room,
                                          const InferenceResults* inference) {
  const DesignModel* design = design_room->model_design;
  int32_t used = 0;
  int32_t class_index = -1;
  // Without a `class_used` array every CLASS variable counts as used. `class_index` ends at the
  // last used one, which is the only one whenever the test below lets it through.
  for (int32_t k = 0; k < design->class_count; ++k) {
    if (design_room->class_used != nullptr && design_room->class_used[k] == 0) continue;
    ++used;
    class_index = k;
  }
  // Numeric variables, the offset and used CLASS variables are counted together. One numeric
  // variable with an offset gives 2, so no single variable can name the sets and the caller falls
  // back to the values text.
  if (design->continuous_count + settings->has_offset + used != 1) return {};
  if (design->continuous_count == 1)
    return {design->continuous[0].variable, &inference->covariates_numeric_values[0], 0};
  // The total of 1 came from the offset alone, which does not identify a covariate set.
  if (class_index < 0) return {};
  char* field = inference->covariates_class_values;
  // The class values lie end to end in one text, unused variables included, so the widths of all
  // earlier ones are added up. With widths 4, 8 and 3, the third value starts at byte 12.
  for (int32_t k = 0; k < class_index; ++k) field += design->classes[k].level_width;
  const ClassVariable& c = design->classes[class_index];
  return {c.variable, field, c.level_width};
}

// How the graphs name a covariate set of COVARIATES=: by its ID= variable
// (`covset_id_kind` 1), under ID=_OBS_ by its observation number
// ("_ObsNum_", kind 3), else by its covariates' values (kind 2): the
// model's one variable, or with more than one their "name=value" text,
// each a column of its own.
void name_covariate_sets(StepLedger* ledger, StepSettings* settings, DesignRoom* design, InferenceResults* inference,
                         OutputSetup* output, HostObject* table) {
  const VariableEntry* id = nullptr;
  void* field = nullptr;
  int32_t width = 0;
  if (settings->row_id_kind == kRowIdVariable) {
    VariableEntry* entry = nullptr;
    check_host_call(
        host_get_variable(static_cast<DataSetHandle*>(settings->baseline_covariates), settings->row_id_var, &entry));
    // The lookup can pass its status check and still leave no entry. This has to stop the step,
    // because the name and label are read through `id` below.
    if (entry == nullptr) check_status(kStatusNoSuchVariable);
    id = entry;
    field = inference->row_id_value;
    width = settings->row_id_width;
    output->covset_id_kind = 1;
  } else if (settings->row_id_kind == kRowIdObservationNumber) {
    // No column is added here: define_baseplot_phantom_table has already added `_ObsNum_`, and a
    // second one would duplicate it.
    output->covset_id_kind = 3;
    output->covset_id_name = literal_label("_ObsNum_");
    output->covset_id_label = literal_label(kCovariateSetLabel);
    return;
  } else if (const IdentifyingVariable single = single_model_variable(settings, design, inference);
             single.variable != nullptr) {
    id = single.variable;
    field = single.field;
    width = single.width;
    output->covset_id_kind = 2;
  } else {
    output->covset_id_kind = 2;
    output->covariates_values_text = make_step_array<char>(ledger, kBaselineLabelLength);
    ColumnSpec column{kColumnCharacter, kCovariateValuesColumn, output->covariates_values_text};
    column.width = kBaselineLabelLength;
    column.column_template = "GenericID";
    add_table_column(table, column);
    // Recorded by hand, since this function adds columns to the table without going through
    // PlotColumns. The entry must directly follow its add_table_column, or the recorded fields no
    // longer line up with the columns.
    output->baseline_plot_fields[output->baseline_plot_field_count++] =
        PlotDataField{output->covariates_values_text, kBaselineLabelLength};
    output->covset_id_name = literal_label(kCovariateValuesColumn);
    output->covset_id_label = literal_label(kCovariateSetLabel);
    return;
  }
  // ColumnSpec takes a name without a length, so the copy has one byte more for the terminator.
  // The memcpy does not write that byte; it relies on make_step_array handing out zeroed memory.
  char* name = make_step_array<char>(ledger, id->name_length + 1.0);
  std::memcpy(name, id->name, static_cast<size_t>(id->name_length));
  // From here on, width 0 stands for a numeric field, recorded as the 8 bytes of a double; any
  // positive width makes a character column of that size.
  ColumnSpec column{width > 0 ? kColumnCharacter : kColumnNumeric, name, field};
  column.width = width;
  column.column_template = "GenericID";
  add_table_column(table, column);
  output->baseline_plot_fields[output->baseline_plot_field_count++] = PlotDataField{field, width > 0 ? width : 8};
  output->covset_id_name = host_text_from_literal(id->name, id->name_length);
  // A variable without a label is shown under its name, so the label is set on this path in either
  // case.
  output->covset_id_label = id->label != nullptr && id->label_length > 0
                               ? host_text_from_literal(id->label, id->label_length)
                               : output->covset_id_name;
}

// The columns of a BaselinePhantom definition, each also recorded in
// `baseline_plot_fields` (in column order) so that the written rows can be
// read back into the same fields.
class PlotColumns {
 public:
  // Creates the table and resets the field record in `output`. Both plot definitions use the same
  // table slot, record and count, so constructing a second PlotColumns on one OutputSetup replaces
  // what the first one left there.
  PlotColumns(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, OutputSetup* output)
      : settings_(settings), design_(design), data_(data), output_(output) {
    table_ = create_table_object(output, &output->baseline_plot_data, "BaselinePhantom",
                                 literal_label("Phantom Data for Baseline Survival"));
    // `plot_index` is another name for the start of `table_row_buffer`, which the other tables
    // here also bind their cells to. Its values therefore have to be set afresh for the table
    // whose row is about to be written.
    output->plot_index = output->table_row_buffer;
    // The default name, which add_strata replaces when there is exactly one STRATA variable.
    output->stratum_column_name = literal_label("_Stratum_");
    // Room for every column: six identifying ones, the time and the curves.
    output->baseline_plot_fields = make_step_array<PlotDataField>(ledger, 7.0 + std::size(kCurveColumns));
    output->baseline_plot_field_count = 0;
  }
  HostObject* table() const { return table_; }
  // Must be called after the last column; there is no destructor that does it.
  void end() { end_table_columns(table_); }

  // Adds the column and records its field in one step, which keeps table and record in the same
  // order. The 8 is the size of a double.
  void numeric(const char* name, double* field, TextObject* label, const char* column_template) {
    add_numeric(table_, name, field, label, column_template);
    record(field, 8);
  }
  void variable(const VariableEntry* v, void* field, int32_t width) {
    add_variable_column(table_, v, field, "GenericID", width);
    record(field, v->type == kVariableCharacter ? width : 8);
  }
  // The stratum number and, with one STRATA variable, its value.
  void add_strata() {
    if (settings_->strata_var_count == 0) return;
    numeric("_Stratum_", &output_->plot_index[0], literal_label("_Stratum_"), "GenericIndex");
    // With two or more STRATA variables the stratum number alone identifies the stratum, and
    // `stratum_column_name` stays "_Stratum_".
    if (settings_->strata_var_count != 1) return;
    const StrataVariable& s = settings_->strata_vars[0];
    variable(s.variable, strata_raw_value(settings_, data_, s), s.raw_width);
    output_->stratum_column_name = host_text_from_literal(s.variable->name, s.variable->name_length);
  }
  // "Time", labelled by the time variable, and the curves `request` asks
  // for.
  void add_time_and_curves(int32_t request) {
    const VariableEntry* time = design_->model.responses[0].variable;
    TextObject* time_label = time->label != nullptr && time->label_length > 0
                                 ? host_text_from_literal(time->label, time->label_length)
                                 : host_text_from_literal(time->name, time->name_length);
    numeric("Time", &output_->statistic_row[0], time_label, "GenericTime");
    // A limits column needs both its curve's bit and its limits bit, so asking for limits without
    // the curve adds nothing.
    for (const CurveColumn& curve : kCurveColumns) {
      if ((request & curve.request_bit) == 0) continue;
      if (curve.limits_bit != 0 && (request & curve.limits_bit) == 0) continue;
      numeric(curve.name, &output_->statistic_row[curve.element], literal_label(curve.name), "GenericCurve");
    }
  }

 private:
  // Does not check for room: the array made in the constructor holds six identifying columns, the
  // time and one entry per row of kCurveColumns. A new kind of column needs that size raised.
  void record(void* field, int32_t length) {
    output_->baseline_plot_fields[output_->baseline_plot_field_count++] = PlotDataField{field, length};
  }

  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  OutputSetup* output_;
  HostObject* table_;
};

}  // namespace

// Must count the same cells that add_reference_columns walks through. Two CLASS variables, three
// numeric ones and an offset give 6.
int32_t reference_row_cells(const StepSettings* settings, const DesignRoom* design_room) {
  const DesignModel* design = design_room->model_design;
  return design->class_count + design->continuous_count + (settings->has_offset ? 1 : 0);
}

void define_explained_variation_table(StepSettings* settings, OutputSetup* output) {
  HostObject* table = create_table_object(output, &settings->ev_request->table, "ExplainedVariation",
                                          literal_label("Predictive Inaccuracy and Explained Variation"), 1);
  // The position in the row is not the column order: Weight is element 4 but comes before D, Dx
  // and V, which are elements 1 to 3. Without strata, elements 0 and 4 have no column.
  double* row = output->table_row_buffer;
  if (settings->strata_var_count > 0) {
    add_numeric(table, "Stratum", &row[0], catalogue_label(kLabelStratum));
    add_table_column(table, ColumnSpec{kColumnControl, "control_var", &output->ev_control_char});
    add_strata_key_columns(settings, output, table);
    add_numeric(table, "Weight", &row[4]);
  }
  add_numeric(table, "D", &row[1], catalogue_label(kLabelPredictiveInaccuracy));
  add_numeric(table, "Dx", &row[2], catalogue_label(kLabelPredictiveInaccuracyX));
  add_numeric(table, "V", &row[3], catalogue_label(kLabelExplainedVariation));
  end_table_columns(table);
}

void define_reference_set_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                OutputSetup* output) {
  HostObject* table = create_table_object(output, &output->reference_set_table, "ReferenceSet",
                                          catalogue_label(kLabelReferenceSet), 1);
  if (settings->strata_var_count > 0) {
    // Spelled out instead of using add_numeric, which has no way to pass the format code.
    ColumnSpec stratum{kColumnNumeric, "Stratum", output->table_row_buffer};
    stratum.label = literal_label("Stratum");
    stratum.column_template = "GenericVar";
    stratum.format_code = kHostChosenFormat;
    add_table_column(table, stratum);
    for (int32_t k = 0; k < settings->strata_var_count; ++k) {
      const StrataVariable& s = settings->strata_vars[k];
      add_variable_column(table, s.variable, strata_raw_value(settings, data, s), "GenericVar", s.raw_width);
    }
  }
  add_reference_columns(ledger, settings, design, output, table);
  end_table_columns(table);
}

// Column order is strata, group, `_Vector_`, `_ObsNum_`, the set's own identifying column if it
// has one, then time and curves. Without a COVARIATES= data set the middle part is left out, and
// the `covset_id_` fields are not touched here.
void define_baseplot_phantom_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                   InferenceResults* inference, OutputSetup* output) {
  PlotColumns columns(ledger, settings, design, data, output);
  columns.add_strata();
  if (settings->baseline_covariates != nullptr) {
    if (settings->plot_group_var > 0)
      columns.numeric("_Group_", &inference->covariates_group_value, nullptr, "GenericID");
    columns.numeric("_Vector_", &output->plot_index[1], nullptr, "GenericIndex");
    columns.numeric("_ObsNum_", &output->plot_index[2], nullptr, "GenericIndex");
    name_covariate_sets(ledger, settings, design, inference, output, columns.table());
  }
  columns.add_time_and_curves(settings->plot_request);
  columns.end();
}

// Masks the plot request before choosing curves: a request that also has cumulative hazard and HPD
// limits still yields just Survival, LowerSurvival and UpperSurvival at most.
void define_diradj_plot_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                              OutputSetup* output) {
  PlotColumns columns(ledger, settings, design, data, output);
  columns.add_strata();
  DirectAdjustmentRequest* request = settings->diradj_request;
  if (request->grouped) {
    // Element 1 holds the group number here, whereas define_baseplot_phantom_table uses the same
    // element for `_Vector_`.
    columns.numeric("_Group_", &output->plot_index[1], literal_label("_Group_"), "GenericIndex");
    const VariableEntry* group = design->model_design->classes[request->group_class_var].variable;
    // The column is bound to the field of the first slot, so each group's value has to be placed
    // in slot 0 before that group's rows are written.
    GroupValueSlot& value = request->group_value_slots[0];
    columns.variable(group, value.field(), value.length);
    output->covset_id_name = host_text_from_literal(group->name, group->name_length);
  }
  // The direct-adjusted curves are survival curves only.
  columns.add_time_and_curves(settings->plot_request & (kPlotSurvival | kPlotPointwiseLimits));
  columns.end();
}
