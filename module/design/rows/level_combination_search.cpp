/*
 * Locates an observation's CLASS levels in an effect's sorted table of combinations by binary
 * search. The comparison must follow the table's sort order, nested members before crossed ones,
 * or the search would discard the wrong half. The multipliers are computed beforehand from the
 * classes' level counts and only narrow the search; without them it starts from the last row.
 */
#include "design/rows/level_combination_search.h"

#include <algorithm>

#include "design/description/design_model.h"

namespace {

// Row r against the observation's levels: nested members first, then the
// crossed ones (rows hold the crossed levels first).
int32_t compare_row(const ModelEffect* e, int32_t r, const int32_t* levels) {
  const int32_t* row = e->combinations + static_cast<int64_t>(r) * e->class_count;
  for (int32_t j = 0; j < e->nested_count; ++j) {
    const int32_t a = row[e->crossed_count + j];
    const int32_t b = levels[e->nested[j]];
    if (a != b) return a < b ? -1 : 1;
  }
  for (int32_t i = 0; i < e->crossed_count; ++i) {
    const int32_t a = row[i];
    const int32_t b = levels[e->crossed[i]];
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

}  // namespace

int32_t find_level_combination(const ModelEffect* effect, const int32_t* levels) {
  if (effect->class_count == 0) return 0;
  if (effect->combinations == nullptr) return -1;
  const int32_t rows = effect->combination_count;
  const DesignModel* design = effect->owner;
  for (int32_t i = 0; i < effect->class_count; ++i) {
    // This check must come before the multipliers are used: a negative level could make `hi`
    // negative, and the comparison would then read before the table.
    const int32_t level = levels[effect->class_members[i]];
    if (level < 0 || level >= design->classes[effect->class_members[i]].level_count) return rows;
  }
  if (rows <= 0) return rows;
  int32_t hi = rows - 1;
  // Combinations that are absent from the table only move later rows up, so the full-grid position
  // is never below the real row. With crossed members of 3 and 4 levels the multipliers are 4 and
  // 1, and levels (2, 1) give 9; in a table of 7 rows this is capped at 6.
  if (effect->radix != nullptr) {
    int64_t a = 0;
    for (int32_t i = 0; i < effect->class_count; ++i)
      a = std::min<int64_t>(a + static_cast<int64_t>(effect->radix[i]) * levels[effect->class_members[i]], hi);
    hi = static_cast<int32_t>(a);
  }
  // Both ends are tested first because the loop treats them as already ruled out: it looks only at
  // rows strictly between `lo` and `hi` and stops when they are adjacent.
  if (compare_row(effect, hi, levels) == 0) return hi;
  if (compare_row(effect, 0, levels) == 0) return 0;
  int32_t lo = 0;
  while (lo < hi - 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = compare_row(effect, mid, levels);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid;
    else
      hi = mid;
  }
  return rows;
}

// For crossed members with 3 and 4 levels and a nested one with 2, the multipliers are 4, 1 and
// 12, and the grid has 24 cells. The product is kept as a double so that it cannot wrap, and each
// stored value is capped before the cast. The member block needs room for twice the member count.
void set_combination_multipliers(const DesignModel* design, ModelEffect* effect) {
  effect->radix = nullptr;
  const int32_t m = effect->class_count;
  if (m == 0 || effect->class_members == nullptr) return;
  int32_t* radix = effect->class_members + m;
  // The last crossed member varies fastest, then the earlier crossed ones,
  // then the nested ones from the last to the first.
  double multiplier = 1;
  for (int32_t i = effect->crossed_count - 1; i >= 0; --i) {
    radix[i] = static_cast<int32_t>(std::min(multiplier, 2147483647.0));
    multiplier *= design->classes[effect->crossed[i]].level_count;
  }
  for (int32_t j = effect->nested_count - 1; j >= 0; --j) {
    radix[effect->crossed_count + j] = static_cast<int32_t>(std::min(multiplier, 2147483647.0));
    multiplier *= design->classes[effect->nested[j]].level_count;
  }
  if (multiplier <= 2147483647.0) effect->radix = radix;
}
