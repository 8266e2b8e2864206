#include "design/rows/design_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "design/constructed/constructed_columns.h"
#include "design/constructed/constructed_member_check.h"
#include "design/constructed/observation_values.h"
#include "design/description/design_model.h"
#include "design/description/effect_level_layout.h"
#include "design/levels/design_context.h"
#include "design/rows/class_level_coding.h"
#include "design/rows/level_combination_search.h"
#include "design/rows/selection_masks.h"
#include "design/rows/supplied_code_columns.h"
#include "host/number_routines.h"
#include "missing_values.h"

namespace {

const double kMissing = std::bit_cast<double>(kMissingD1Bits);

void fill_missing(double* out, int32_t count) { std::fill(out, out + count, kMissing); }

bool level_known(const DesignModel* design, int32_t variable, int32_t level) {
  return level >= 0 && level < design->classes[variable].level_count;
}

bool effect_levels_known(const DesignModel* design, const ModelEffect& e, const int32_t* levels) {
  for (int32_t i = 0; i < e.class_count; ++i)
    if (!level_known(design, e.class_members[i], levels[e.class_members[i]])) return false;
  return true;
}

int32_t fill_full_rank_columns(DesignContext* context, const DesignModel* design, const ModelEffect& e, double product,
                               double* out) {
  const int32_t* levels = context->levels;
  // The block of the nested levels, the last nested member fastest.
  int64_t block = 0;
  int64_t factor = 1;
  for (int32_t j = e.nested_count - 1; j >= 0; --j) {
    block += factor * levels[e.nested[j]];
    factor *= design->classes[e.nested[j]].level_count;
  }
  if (e.crossed_count == 0) {
    out[block] = product;
    return 1;
  }
  int64_t h = 1;
  for (int32_t i = 0; i < e.crossed_count; ++i) h *= crossed_member_columns(design, &e, i);
  if (h == 0) return 0;
  double* base = out + block * h;

  const ClassVariable& first = design->classes[e.crossed[0]];
  const int32_t first_columns = crossed_member_columns(design, &e, 0);
  if (first_columns == first.level_count)
    base[levels[e.crossed[0]]] = product;
  else
    code_class_level(&first, base, levels[e.crossed[0]], first_columns, product);
  int64_t q = first_columns;
  for (int32_t i = 1; i < e.crossed_count; ++i) {
    const ClassVariable& c = design->classes[e.crossed[i]];
    const int32_t n = crossed_member_columns(design, &e, i);
    double* coded = context->coding_work;
    code_class_level(&c, coded, levels[e.crossed[i]], n, 1.0);
    // Spread in place from the last block down: earlier members vary slower.
    for (int64_t k = q - 1; k >= 0; --k) {
      const double old = base[k];
      for (int32_t t = n - 1; t >= 0; --t) base[k * n + t] = old * coded[t];
    }
    q *= n;
  }
  // Missing coded values (a POLYNOMIAL level with a missing raw value)
  // become the missing value of the rows.
  for (int64_t k = 0; k < q; ++k)
    if (is_missing(base[k])) base[k] = kMissing;
  return static_cast<int32_t>(q);
}

// Copies an observation's values and levels into the context, unless they
// are the context's own.
void take_observation(DesignContext* context, const double* values, const int32_t* levels) {
  const DesignModel* design = context->design;
  if (values != nullptr && values != context->values && design->continuous_count > 0)
    std::memmove(context->values, values, sizeof(double) * static_cast<size_t>(design->continuous_count));
  if (levels != nullptr && levels != context->levels && design->class_count > 0)
    std::memmove(context->levels, levels, sizeof(int32_t) * static_cast<size_t>(design->class_count));
}

// The columns of every constructed entry the selection masks keep, in
// entry order, for the context's observation.
void compute_entry_columns(DesignContext* context) {
  DesignModel* design = context->design;
  for (int32_t i = 0; i < design->entry_count; ++i) design->entries[i].values_current = 0;
  for (int32_t i = 0; i < design->entry_count; ++i)
    if (entry_selected(design, i)) compute_constructed_columns(context, &design->entries[i]);
}

// The effect's columns at `out`: its continuous-and-CLASS part, then each
// constructed member's columns multiplied out from the last member to the
// first, so that the first member varies slowest and the CLASS part
// fastest. The expansion runs in place from the last block down.
void fill_with_constructed_members(DesignContext* context, int32_t effect, double* out) {
  const DesignModel* design = context->design;
  const ModelEffect& e = design->effects[effect];
  int32_t remaining = e.constructed_count;
  int64_t b = 0;
  if (e.continuous_count > 0 || e.class_count > 0 || e.constructed_count == 0) {
    fill_effect_columns(context, effect, out);
    b = e.class_column_count;
  } else {
    const ConstructedEffectEntry& last = design->entries[e.constructed[--remaining]];
    std::copy(last.current_values, last.current_values + last.column_count, out);
    b = last.column_count;
  }
  for (int32_t m = remaining - 1; m >= 0; --m) {
    const ConstructedEffectEntry& member = design->entries[e.constructed[m]];
    const int32_t c = member.column_count;
    if (c == 0 || b == 0) continue;
    for (int32_t k = c - 1; k >= 0; --k)
      for (int64_t t = b - 1; t >= 0; --t) out[k * b + t] = member.current_values[k] * out[t];
    b *= c;
  }
}

// A design of continuous effects alone: no CLASS variable, no constructed
// effect and no hook that adds columns. Each of its effects has one column
// (the product of its variables) or none, so its rows need neither level
// lookups nor member expansion: they are written in one loop over the
// effects, with the values the general path would write.
bool continuous_effects_only(const DesignContext* context) {
  const DesignModel* design = context->design;
  return design->class_count == 0 && design->entry_count == 0 && context->constructed_hook == nullptr;
}

// The work records of such a design for the observation given by `values`;
// returns the mask of a selected effect whose product is missing, else 0.
int32_t record_continuous_products(DesignModel* design, const double* values, bool skip_unbound) {
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  const bool every_effect = every_effect_selected(design);
  int32_t mask = 0;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    EffectWork& work = design->effect_work[r];
    work.continuous_product = effect_continuous_product(design, design->effects[r], values, skip_unbound);
    if (!full_rank) work.combination = 0;
    if (is_missing(work.continuous_product) && (every_effect || effect_selected(design, r)))
      mask = kMaskNoDesignRow | kMaskNumericMissing;
  }
  return mask;
}

// The row of such a design from its work records: a selected effect's
// product (the missing value when it is missing), 0 for the others.
void write_continuous_row(const DesignModel* design, double* row) {
  const bool every_effect = every_effect_selected(design);
  for (int32_t r = 0; r < design->effect_count; ++r) {
    const ModelEffect& e = design->effects[r];
    if (e.column_count == 0) continue;
    const double product = design->effect_work[r].continuous_product;
    const bool selected = every_effect || effect_selected(design, r);
    row[e.first_column] = !selected ? 0.0 : is_missing(product) ? kMissing : product;
  }
}

}  // namespace

double effect_continuous_product(const DesignModel* design, const ModelEffect& effect, const double* values,
                                 bool skip_unbound) {
  double product = 1;
  for (int32_t k = 0; k < effect.continuous_count; ++k) {
    if (skip_unbound && design->continuous[effect.continuous[k]].variable == nullptr) continue;
    const double x = values[effect.continuous[k]];
    product = is_missing(product) || is_missing(x) ? kMissing : product * x;
  }
  return product;
}

bool rows_are_continuous_values(const DesignContext* context) {
  const DesignModel* design = context->design;
  if (!continuous_effects_only(context) || !every_effect_selected(design)) return false;
  if (design->column_count != design->effect_count || design->effect_count > design->continuous_count) return false;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    const ModelEffect& e = design->effects[r];
    if (e.continuous_count != 1 || e.continuous[0] != r || e.first_column != r || e.column_count != 1) return false;
    if (design->continuous[r].variable == nullptr) return false;
  }
  return true;
}

int32_t fill_effect_columns(DesignContext* context, int32_t effect, double* out) {
  const DesignModel* design = context->design;
  const ModelEffect& e = design->effects[effect];
  if (e.column_count == 0) return 0;
  const EffectWork& work = design->effect_work[effect];
  if (is_missing(work.continuous_product)) {
    fill_missing(out, e.column_count);
    return 0;
  }
  if (effect_uses_supplied_codes(context, e))
    return fill_supplied_code_columns(context, e, work.continuous_product, out);
  if ((design->flags & kDesignFullRank) == 0) {
    const int32_t c = work.combination;
    if (c < 0 || c >= e.class_column_count) {
      fill_missing(out, e.column_count);
      return 0;
    }
    out[c] = work.continuous_product;
    return 1;
  }
  if (!effect_levels_known(design, e, context->levels)) {
    fill_missing(out, e.column_count);
    return 0;
  }
  return fill_full_rank_columns(context, design, e, work.continuous_product, out);
}

int32_t build_design_row(DesignContext* context, const double* values, const int32_t* levels, double* row) {
  DesignModel* design = context->design;
  take_observation(context, values, levels);
  if (continuous_effects_only(context)) {
    write_continuous_row(design, row);
    return design->effect_count;
  }
  compute_entry_columns(context);
  if (context->constructed_hook != nullptr)
    reinterpret_cast<ConstructedColumnsHookFn>(context->constructed_hook)(context);
  std::fill(row, row + design->column_count, 0.0);
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    if (!effect_selected(design, r)) continue;
    const ModelEffect& e = design->effects[r];
    const EffectWork& work = design->effect_work[r];
    // An effect of continuous variables alone has one column, their
    // product (the missing value when one is missing): written at once,
    // as the general path below would write it.
    if (e.class_count == 0 && e.constructed_count == 0 && e.column_count == 1 && (full_rank || work.combination == 0)) {
      row[e.first_column] = is_missing(work.continuous_product) ? kMissing : work.continuous_product;
      continue;
    }
    fill_with_constructed_members(context, r, row + e.first_column);
  }
  return design->effect_count;
}

void build_effect_columns(DesignContext* context, int32_t effect, double* row) {
  DesignModel* design = context->design;
  const ModelEffect& e = design->effects[effect];
  for (int32_t m = 0; m < e.constructed_count; ++m) {
    ConstructedEffectEntry& member = design->entries[e.constructed[m]];
    (member.is_split_part != 0 ? design->entries[member.group_head] : member).values_current = 0;
  }
  for (int32_t m = 0; m < e.constructed_count; ++m)
    compute_constructed_columns(context, &design->entries[e.constructed[m]]);
  double* out = row + e.first_column;
  std::fill(out, out + e.column_count, 0.0);
  fill_with_constructed_members(context, effect, out);
}

int32_t build_effect_group_columns(DesignContext* context, int32_t effect, int32_t group_size, double* row) {
  DesignModel* design = context->design;
  const ModelEffect& first = design->effects[effect];
  int32_t size = group_size;
  if (size == 0) {
    size = 1;
    while (effect + size < design->effect_count) {
      const ModelEffect& next = design->effects[effect + size];
      if (next.expanded_copy == 0 || next.constructed_count != first.constructed_count) break;
      ++size;
    }
  }
  for (int32_t i = 0; i < design->entry_count; ++i) design->entries[i].values_current = 0;
  int64_t total = 0;
  for (int32_t r = effect; r < effect + size; ++r) {
    const ModelEffect& e = design->effects[r];
    for (int32_t m = 0; m < e.constructed_count; ++m) {
      ConstructedEffectEntry& member = design->entries[e.constructed[m]];
      compute_constructed_columns(context, member.is_split_part != 0 ? &design->entries[member.group_head] : &member);
    }
    total += e.column_count;
  }
  std::fill(row + first.first_column, row + first.first_column + total, 0.0);
  for (int32_t r = effect; r < effect + size; ++r) {
    // Every part of the group takes the first effect's product and level
    // combination.
    if (r != effect) design->effect_work[r] = design->effect_work[effect];
    fill_with_constructed_members(context, r, row + design->effects[r].first_column);
  }
  return static_cast<int32_t>(total);
}

void compute_design_row(DesignContext* context, const double* values, const int32_t* levels, double* row) {
  DesignModel* design = context->design;
  if (continuous_effects_only(context)) {
    record_continuous_products(design, values, false);
    build_design_row(context, values, levels, row);
    return;
  }
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    const ModelEffect& e = design->effects[r];
    design->effect_work[r].continuous_product = effect_continuous_product(design, e, values, false);
    if (!full_rank) design->effect_work[r].combination = find_level_combination(&e, levels);
  }
  build_design_row(context, values, levels, row);
}

int32_t compute_design_row_validated(DesignContext* context, const double* values, const int32_t* levels,
                                     double* row) {
  DesignModel* design = context->design;
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  take_observation(context, values, levels);
  if (continuous_effects_only(context)) {
    const int32_t mask = record_continuous_products(design, values, true);
    if (mask == 0) write_continuous_row(design, row);
    return mask;
  }
  int32_t mask = 0;
  for (int32_t i = 0; i < design->class_count; ++i)
    if (!level_known(design, i, levels[i])) mask |= kMaskNoDesignRow | kMaskLevelAbsent;
  if (!look_up_lagged_levels(context)) mask |= kMaskNoDesignRow;
  // Unknown levels and failed lookups of variables no effect depends on
  // leave the row usable.
  if ((mask & kMaskNoDesignRow) != 0 && design->entry_count > 0 && effects_have_valid_members(&mask, context))
    mask &= ~kMaskNoDesignRow;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    const ModelEffect& e = design->effects[r];
    if (e.constructed_count > 0 && effect_selected(design, r)) check_constructed_members(&mask, context, design, r);
    const double product = effect_continuous_product(design, e, values, true);
    design->effect_work[r].continuous_product = product;
    // A missing value of a variable the row uses makes the row unusable.
    if (is_missing(product) && effect_selected(design, r)) mask |= kMaskNoDesignRow | kMaskNumericMissing;
    if (full_rank) continue;
    const int32_t index = find_level_combination(&e, levels);
    design->effect_work[r].combination = index;
    const bool absent = e.class_count > 0 && e.column_count > 0 && (index < 0 || index >= e.combination_count);
    if (absent && effect_selected(design, r)) mask |= kMaskNoDesignRow | kMaskEffectProblem;
  }
  if ((mask & kMaskNoDesignRow) != 0) return mask;
  build_design_row(context, nullptr, nullptr, row);
  return 0;
}
