// ClassLevelInfo: the levels of each CLASS variable the model uses, with
// the design columns each level gets (one row per level), or in the compact
// layout each variable's levels listed (level_list_rows.h).
#include <algorithm>
#include <cstring>

#include "design/description/design_model.h"
#include "design/rows/class_level_coding.h"
#include "frontend/summaries/data_summary_parts.h"
#include "frontend/statements/level_list_rows.h"
#include "frontend/ground/output_rows.h"
#include "frontend/summaries/summary_instances.h"
#include "host/method_arguments.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "missing_values.h"

namespace {

// A level value field is blanked to at least this width.
constexpr int32_t kLeastLevelField = 8;

void copy_name(ClassLevelTableWork* work, const ClassVariable& c) {
  const VariableEntry* v = c.variable;
  copy_padded(v != nullptr ? v->name : nullptr, v != nullptr ? v->name_length : 0, work->class_name,
              work->class_name_width);
}

void print_compact(DesignRoom* design_room, OutputSetup* output, ClassLevelTableWork* work) {
  const DesignModel* design = design_room->model.design;
  open_summary_instance(output, work->info_table, "Quor.Tolma.ClassLevelInfo",
                        {{"wdth", integer_argument(0, std::min(work->values_width, kWidestLevelListShown))}});
  const LevelListFields fields{work->class_name, work->class_name_width, &work->level_count, work->values_text,
                               work->values_width};
  for (int32_t k = 0; k < design->class_count; ++k) {
    if (!work->listed[k]) continue;
    const ClassVariable& c = design->classes[k];
    copy_name(work, c);
    work->level_count = c.level_count;
    emit_level_list_rows(work->info_table, {&c, nullptr}, fields);
  }
  finish_summary_instance(output, work->info_table);
}

// The design values of one level: with less-than-full-rank coding one
// indicator column per level, else the columns of its parameterisation;
// columns the variable does not have are the missing value "._".
void code_level(const DesignModel* design, const ClassVariable& c, int32_t level, ClassLevelTableWork* work) {
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  const int32_t own = std::min(full_rank ? c.level_count - 1 : c.level_count, work->design_columns);
  if (full_rank) {
    code_class_level(&c, work->design_values, level, own, 1.0);
  } else {
    for (int32_t j = 0; j < own; ++j) work->design_values[j] = j == level ? 1.0 : 0.0;
  }
  std::fill(work->design_values + std::max(own, 0), work->design_values + work->design_columns,
            make_missing_value(kMissingUnderscore));
}

void print_design_layout(DesignRoom* design_room, OutputSetup* output, ClassLevelTableWork* work) {
  const DesignModel* design = design_room->model.design;
  open_summary_instance(output, work->info_table, "Quor.Tolma.ClassLevelInfo",
                        {{"designfmt", text_object_argument(0, work->design_format)}});
  const int32_t field = std::max(work->level_value_width, kLeastLevelField);
  work->control = '0';
  for (int32_t k = 0; k < design->class_count; ++k) {
    if (!work->listed[k]) continue;
    const ClassVariable& c = design->classes[k];
    copy_name(work, c);
    for (int32_t level = 0; level < c.level_count; ++level) {
      copy_padded(c.level_texts[level], c.level_lengths[level], work->level_value, field);
      code_level(design, c, level, work);
      emit_table_row(work->info_table);
      work->control = '0';
      std::memset(work->class_name, ' ', static_cast<size_t>(work->class_name_width));
    }
    work->control = '1';
  }
  finish_summary_instance(output, work->info_table);
}

}  // namespace

void print_class_level_info(ProcedureState* state) {
  ClassLevelTableWork* work = state->output.class_level_tables;
  if (work == nullptr || work->info_table == nullptr) return;
  if (state->settings.class_table_alternate)
    print_compact(&state->design, &state->output, work);
  else
    print_design_layout(&state->design, &state->output, work);
}
