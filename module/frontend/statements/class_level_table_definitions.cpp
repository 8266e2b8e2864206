// The CLASS level tables: ClassLevelInfo (the levels of each CLASS variable
// the model uses, with the design columns each level gets, or compactly as
// one list of values) and ClassLevelFreq (frequencies and weights per
// level, with SIMPLE). Both read the fields of one ClassLevelTableWork.
#include <algorithm>
#include <cstdio>

#include "design/description/design_model.h"
#include "frontend/ground/class_level_labels.h"
#include "frontend/statements/level_list_rows.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/step_memory.h"
#include "frontend/statements/summary_table_definitions.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"

namespace {

enum ClassLevelLabel : int32_t {
  kLabelClassLevelInfo = 446,
  kLabelValue = 447,
  kLabelClassLevelFreq = 449,
};
// The label of design column k (catalogue 405, with the column number).
constexpr int32_t kMessageDesignColumn = 448;
// A level value field is at least this wide.
constexpr int32_t kLeastLevelField = 8;
// Formats of the design columns: integers, or six significant digits for
// codings that are not made of 0, 1 and -1.
constexpr char kIntegerDesignFormat[] = "2.0";
constexpr char kDecimalDesignFormat[] = "D6.";

bool coding_is_integral(int32_t param) {
  return param == kParamEffect || param == kParamReference || param == kParamOrdinal;
}

int32_t variable_name_length(const ClassVariable& c) {
  return c.variable != nullptr ? c.variable->name_length : 0;
}

char* text_field(StepLedger* ledger, int32_t width) {
  return make_step_array<char>(ledger, std::max(width, 1));
}

// The work record and the fields both tables read: the CLASS name and the
// level value.
ClassLevelTableWork* class_table_work(StepLedger* ledger, DesignRoom* design_room, OutputSetup* output) {
  if (output->class_level_tables != nullptr) return output->class_level_tables;
  const DesignModel* design = design_room->model_design;
  auto* work = make_step_record<ClassLevelTableWork>(ledger);
  work->listed = make_step_array<uint8_t>(ledger, design->class_count);
  for (int32_t k = 0; k < design->class_count; ++k) {
    const ClassVariable& c = design->classes[k];
    work->listed[k] = design_room->class_used != nullptr ? design_room->class_used[k] : 0;
    work->class_name_width = std::max(work->class_name_width, variable_name_length(c));
    work->level_value_width = std::max(work->level_value_width, widest_level_text(c));
  }
  work->class_name_width = std::max(work->class_name_width, 1);
  work->level_value_width = std::max(work->level_value_width, 1);
  work->class_name = text_field(ledger, work->class_name_width);
  work->level_value = text_field(ledger, std::max({work->level_value_width, design->widest_level, kLeastLevelField}));
  output->class_level_tables = work;
  return work;
}

void add_class_column(HostObject* table, ClassLevelTableWork* work) {
  ColumnSpec column{kColumnCharacter, "Class", work->class_name};
  column.width = work->class_name_width;
  add_table_column(table, column);
}

void add_level_value_column(HostObject* table, ClassLevelTableWork* work) {
  ColumnSpec column{kColumnCharacter, "Value", work->level_value};
  column.width = work->level_value_width;
  column.label = catalogue_label(kLabelValue);
  add_table_column(table, column);
}

void define_compact_columns(StepLedger* ledger, DesignRoom* design_room, HostObject* table, ClassLevelTableWork* work) {
  const DesignModel* design = design_room->model_design;
  for (int32_t k = 0; k < design->class_count; ++k) {
    if (!work->listed[k]) continue;
    work->values_width = std::max(work->values_width, level_list_width({&design->classes[k], nullptr}));
  }
  work->values_width = std::max(work->values_width, 1);
  work->values_text = text_field(ledger, work->values_width);
  add_class_column(table, work);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Levels", &work->level_count});
  ColumnSpec values{kColumnCharacter, "Values", work->values_text};
  values.width = work->values_width;
  add_table_column(table, values);
}

void define_design_columns(StepLedger* ledger, DesignRoom* design_room, HostObject* table, ClassLevelTableWork* work) {
  const DesignModel* design = design_room->model_design;
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  int32_t widest = 0;
  bool integral = true;
  for (int32_t k = 0; k < design->class_count; ++k) {
    if (!work->listed[k]) continue;
    widest = std::max(widest, design->classes[k].level_count);
    integral = integral && coding_is_integral(design->classes[k].param);
  }
  work->design_columns = std::max(full_rank ? widest - 1 : widest, 0);
  work->design_values = make_step_array<double>(ledger, work->design_columns);
  const char* format = full_rank && !integral ? kDecimalDesignFormat : kIntegerDesignFormat;
  work->design_format = literal_label(format);

  add_class_column(table, work);
  add_table_column(table, ColumnSpec{kColumnControl, "control_var", &work->control});
  add_level_value_column(table, work);
  for (int32_t j = 0; j < work->design_columns; ++j) {
    char name[16];
    std::snprintf(name, sizeof name, "X%d", j + 1);
    ColumnSpec column{kColumnNumeric, name, &work->design_values[j]};
    column.label = host_text_from_message(kCatalogueProcedure, kMessageDesignColumn, j + 1);
    column.column_template = "designvar";
    add_table_column(table, column);
  }
}

}  // namespace

void define_class_level_info_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                   OutputSetup* output) {
  ClassLevelTableWork* work = class_table_work(ledger, design, output);
  HostObject* table =
      create_table_object(output, &work->info_table, "ClassLevelInfo", catalogue_label(kLabelClassLevelInfo));
  if (settings->class_table_alternate)
    define_compact_columns(ledger, design, table, work);
  else
    define_design_columns(ledger, design, table, work);
  end_table_columns(table);
}

void define_class_level_freq_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                   OutputSetup* output) {
  ClassLevelTableWork* work = class_table_work(ledger, design, output);
  HostObject* table =
      create_table_object(output, &work->freq_table, "ClassLevelFreq", catalogue_label(kLabelClassLevelFreq));
  if (settings->strata_var_count > 0)
    add_table_column(table, ColumnSpec{kColumnNumeric, "Stratum", output->table_row_buffer + kLevelFreqStratum});
  add_class_column(table, work);
  add_table_column(table, ColumnSpec{kColumnControl, "control_var", &work->control});
  add_level_value_column(table, work);
  add_table_column(table, ColumnSpec{kColumnNumeric, "Freq", output->table_row_buffer + kLevelFreq});
  if (settings->has_weight)
    add_table_column(table, ColumnSpec{kColumnNumeric, "Weight", output->table_row_buffer + kLevelWeight});
  end_table_columns(table);
}
