#include "design/description/design_copies.h"

#include <algorithm>
#include <cstring>

#include "design/constructed/constructed_copies.h"
#include "design/description/constructed_labels.h"
#include "design/description/design_model.h"
#include "design/description/effect_level_layout.h"
#include "design/description/parameter_names.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "design/levels/levelize_design.h"
#include "host/host_entries.h"
#include "host_status.h"

namespace {

void raise_code(ByGroupDesigns* step, int32_t code) { step->completion_code = std::max(step->completion_code, code); }

void copy_effect(HostPool* pool, const ModelEffect& source, DesignModel* owner, ModelEffect& e) {
  e = source;
  e.owner = owner;
  if (e.constructed_count > 0) {
    e.constructed_entry_count = owner->entry_count;
    e.constructed_entries = owner->entries;
  }
  // The member block's second half takes the combination multipliers of
  // each levelization: every copy has its own block.
  e.class_members = allocate_array<int32_t>(pool, 2.0 * source.class_count);
  if (source.class_count > 0)
    std::copy(source.class_members, source.class_members + source.class_count, e.class_members);
  e.crossed = e.class_members;
  e.nested = e.class_members != nullptr ? e.class_members + e.crossed_count : nullptr;
  e.radix = nullptr;
}

// Whether level `ia` of `a` and level `ib` of `b` are levels of the two
// variables with the same text at the same level-text width.
bool same_level_text(const ClassVariable& a, int32_t ia, const ClassVariable& b, int32_t ib) {
  if (ia < 0 || ia >= a.level_count || ib < 0 || ib >= b.level_count || a.level_width != b.level_width) return false;
  return a.level_lengths[ia] == b.level_lengths[ib] &&
         std::memcmp(a.level_texts[ia], b.level_texts[ib], static_cast<size_t>(a.level_lengths[ia])) == 0;
}

// Whether clone column `cj` of effect `ce` stands for the same levels (and
// constructed columns) as live column `lj` of effect `le`: equal labels and
// equal level texts of the same widths.
bool columns_match(const DesignModel* clone, const ModelEffect& ce, int32_t cj, const DesignModel* live,
                   const ModelEffect& le, int32_t lj) {
  const int32_t members = ce.constructed_count + ce.class_count;
  if (members != le.constructed_count + le.class_count) return false;
  if (members == 0) return true;
  if (ce.column_levels == nullptr || le.column_levels == nullptr) return false;
  const int32_t* crow = ce.column_levels + static_cast<int64_t>(cj) * ce.map_row_width;
  const int32_t* lrow = le.column_levels + static_cast<int64_t>(lj) * le.map_row_width;
  for (int32_t l = 0; l < ce.constructed_count; ++l) {
    const ConstructedEffectEntry& a = clone->entries[ce.constructed[l]];
    const ConstructedEffectEntry& b = live->entries[le.constructed[l]];
    if (a.labels == nullptr || b.labels == nullptr) return false;
    const int32_t na = a.label_lengths[crow[l]];
    if (na != b.label_lengths[lrow[l]] ||
        std::memcmp(a.labels[crow[l]], b.labels[lrow[l]], static_cast<size_t>(na)) != 0)
      return false;
  }
  const int32_t c = ce.constructed_count;
  for (int32_t i = 0; i < ce.class_count; ++i) {
    if (!same_level_text(clone->classes[ce.class_members[i]], crow[c + i], live->classes[le.class_members[i]],
                         lrow[c + i]))
      return false;
  }
  return true;
}

// matched[j] := the live column that clone column j stands for, or -1.
// Within each effect the search for a column starts at the live column
// that matched the previous one; once a column finds none, the effect's
// later columns stay unmatched. Returns the number matched.
int32_t match_columns(const DesignModel* clone, const DesignModel* live, int32_t* matched) {
  int32_t count = 0;
  std::fill(matched, matched + clone->column_count, -1);
  const int32_t effects = std::min(clone->effect_count, live->effect_count);
  for (int32_t r = 0; r < effects; ++r) {
    const ModelEffect& ce = clone->effects[r];
    const ModelEffect& le = live->effects[r];
    int32_t from = 0;
    for (int32_t j = 0; j < ce.column_count; ++j) {
      int32_t t = from;
      while (t < le.column_count && !columns_match(clone, ce, j, live, le, t)) ++t;
      if (t == le.column_count) break;
      matched[ce.first_column + j] = le.first_column + t;
      from = t;
      ++count;
    }
  }
  return count;
}

bool some_member_ordered_by_data(const DesignModel* design) {
  for (int32_t r = 0; r < design->effect_count; ++r) {
    const ModelEffect& e = design->effects[r];
    for (int32_t i = 0; i < e.class_count; ++i)
      if (design->classes[e.class_members[i]].order == kOrderData) return true;
  }
  return false;
}

bool matched_in_place(const int32_t* matched, int32_t count) {
  for (int32_t j = 0; j < count; ++j)
    if (matched[j] != j) return false;
  return true;
}

int32_t levelize_group_design(ByGroupDesigns* step) {
  const int32_t result = step->extra_variable_count == 0 ? levelize_design(step->context)
                                                         : levelize_design_over_input(step->context, step->group_pool);
  // What the levelization raised on the group's design (a REF= text that is
  // no level of the group, a worker that failed and was recovered from) is
  // the step's too.
  raise_code(step, step->context->design->completion_code);
  return result;
}

int32_t report_failed_levelization(ByGroupDesigns* step, int32_t result) {
  if (result == kLevelizeNoUsableObservations) host_write_message(kCatalogueProcedure, kMsgNoUsableObservations);
  raise_code(step, kCodeDataProblem);
  return result;
}

// Under full-rank coding the level-combination table of every effect is
// its full-rank table.
void use_full_rank_tables(DesignModel* design) {
  if ((design->flags & kDesignFullRank) == 0) return;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    ModelEffect& e = design->effects[r];
    e.combinations = e.full_rank_combinations;
    e.combination_count = e.full_rank_combinations != nullptr ? e.class_column_count : (e.class_count == 0 ? 1 : 0);
    e.radix = nullptr;
  }
}

// The group's RANDOM description: a fresh copy sharing the clone's
// variables, levelized on the group. 0, or the group is skipped.
int32_t set_up_random_design(ByGroupDesigns* step, DesignModel* clone) {
  DesignModel* random = step->random;
  copy_design_description(step->group_pool, step->random_untouched, random);
  random->classes = clone->classes;
  random->class_count = clone->class_count;
  random->continuous = clone->continuous;
  random->continuous_count = clone->continuous_count;
  step->context->design = random;
  const int32_t result = levelize_group_design(step);
  step->context->design = clone;
  if (result != kLevelizeDone) return report_failed_levelization(step, result);
  if (random->column_count == 1) {
    const VariableEntry* v = nullptr;
    if (random->effect_count > 0 && random->effects[0].class_count > 0)
      v = random->classes[random->effects[0].class_members[0]].variable;
    host_write_message(kCatalogueProcedure, kMsgSingleLevelRandomEffect, v != nullptr ? v->name_length : 0,
                       v != nullptr ? v->name : "");
    raise_code(step, kCodeDataProblem);
    return 1;
  }
  return 0;
}

// The name tables of the group: the live ones when every column stands for
// the live column of its number; otherwise one entry per clone column, the
// live name of its matched column or, for a column without a match, the
// clone's own name.
int32_t set_active_names(ByGroupDesigns* step, DesignModel* clone) {
  const DesignModel* live = step->live;
  int32_t* matched = allocate_array<int32_t>(step->group_pool, clone->column_count);
  const int32_t count = match_columns(clone, live, matched);
  if (clone->column_count == live->column_count && matched_in_place(matched, clone->column_count)) {
    step->active_names = step->live_names;
    step->active_labels = step->live_labels;
    return 0;
  }
  if (count < clone->column_count && some_member_ordered_by_data(clone)) {
    host_write_message(kCatalogueProcedure, kMsgByGroupColumnsUnmatched);
    raise_code(step, kCodeWarning);
    return 1;
  }
  if (count < clone->column_count) build_parameter_names(step->context, 0, nullptr);
  auto* names = allocate_array<ColumnNameRef>(step->group_pool, clone->column_count);
  auto* labels = allocate_array<ColumnNameRef>(step->group_pool, clone->column_count);
  for (int32_t j = 0; j < clone->column_count; ++j) {
    if (matched[j] >= 0) {
      names[j] = step->live_names[matched[j]];
      labels[j] = step->live_labels[matched[j]];
    } else {
      names[j] = {static_cast<int32_t>(std::strlen(clone->parameter_names[j])), clone->parameter_names[j]};
      labels[j] = {static_cast<int32_t>(std::strlen(clone->parameter_labels[j])), clone->parameter_labels[j]};
    }
  }
  step->active_names = names;
  step->active_labels = labels;
  return 0;
}

}  // namespace

int32_t levelize_design_over_input(DesignContext* context, HostPool* pool) {
  DesignModel* design = context->design;
  auto** hidden = allocate_array<VariableEntry*>(pool, design->continuous_count);
  for (int32_t k = 0; k < design->continuous_count; ++k) {
    VariableEntry*& v = design->continuous[k].variable;
    if (v != nullptr && v->number <= 0) std::swap(hidden[k], v);
  }
  const int32_t result = levelize_design(context);
  for (int32_t k = 0; k < design->continuous_count; ++k)
    if (hidden[k] != nullptr) design->continuous[k].variable = hidden[k];
  return result;
}

void copy_design_description(HostPool* pool, const DesignModel* source, DesignModel* destination) {
  *destination = *source;
  destination->entries = allocate_array<ConstructedEffectEntry>(pool, source->entry_count);
  if (source->entry_count > 0) std::copy(source->entries, source->entries + source->entry_count, destination->entries);
  own_constructed_records(pool, destination);
  destination->classes = allocate_array<ClassVariable>(pool, source->class_count);
  if (source->class_count > 0) std::copy(source->classes, source->classes + source->class_count, destination->classes);
  destination->continuous = allocate_array<ClassVariable>(pool, source->continuous_count);
  for (int32_t k = 0; k < source->continuous_count; ++k)
    destination->continuous[k].variable = source->continuous[k].variable;
  destination->effects = allocate_array<ModelEffect>(pool, source->effect_count);
  for (int32_t r = 0; r < source->effect_count; ++r)
    copy_effect(pool, source->effects[r], destination, destination->effects[r]);
  destination->effect_work = allocate_array<EffectWork>(pool, source->effect_count);
  destination->selection_masks = nullptr;
}

int32_t clone_design_for_by_group(ByGroupDesigns* step) {
  if (step->by_variable_count == 0) return 0;
  DesignContext* context = step->context;
  context->input->pool = step->group_pool;
  auto* clone = allocate_array<DesignModel>(step->group_pool, 1);
  copy_design_description(step->group_pool, step->untouched, clone);
  clone->flags |= kDesignCallerNames | kDesignNotRescaled;
  context->design = clone;

  const int32_t result = levelize_group_design(step);
  if (result != kLevelizeDone) return report_failed_levelization(step, result);
  label_constructed_effects(context, 0, nullptr);
  layout_effect_levels(context, 0, nullptr);
  use_full_rank_tables(clone);

  if (step->random != nullptr && step->random_untouched != nullptr) {
    const int32_t random_result = set_up_random_design(step, clone);
    if (random_result != 0) return random_result;
  }
  return set_active_names(step, clone);
}
