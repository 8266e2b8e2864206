/*
 * Finds, for each selected effect, which column of its constructed members and which level of its
 * CLASS members make each design column. In a full-rank design layout_effect_levels first builds
 * each effect's grid of coded columns, then sets column_levels for the effects. An effect without
 * constructed members takes its combination table as the map, and one with them gets a new map
 * that repeats the table's rows. The grids must come first because the maps read them. The results
 * stay in the context's pool, while scratch arrays go back to it.
 */
#include "design/description/effect_level_layout.h"

#include <algorithm>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/levels/design_context.h"
#include "host/pools.h"

namespace {

// The codings whose columns skip the reference level: their table lists
// level indices, the others list column numbers.
bool skips_reference(int32_t param) {
  return param == kParamEffect || param == kParamReference || param == kParamOrdinal;
}

// A count of 0 selects every index without reading the list, so the list may then be null.
bool selected(int32_t count, const int32_t* effects, int32_t index) {
  if (count == 0) return true;
  return std::find(effects, effects + count, index) != effects + count;
}

// The column-to-level map of an effect with constructed members: the
// first constructed member varies slowest, the CLASS part fastest.
void map_constructed_effect(DesignModel* design, HostPool* pool, ModelEffect& e, const int32_t* table,
                            int32_t* multipliers) {
  const int32_t c = e.constructed_count;
  const int32_t m = e.class_count;
  const ConstructedEffectEntry* entries = design->entries;
  // A multiplier is the number of consecutive columns over which a member keeps its value. With 4
  // CLASS columns and constructed members of 3 and 2 columns the multipliers are 8 and 4, so
  // column 13 gives 13 / 8 % 3 = 1, 13 / 4 % 2 = 1 and CLASS row 13 % 4 = 1. The floor of 1 keeps
  // the divisor valid when there is no CLASS part.
  multipliers[c - 1] = std::max(e.class_column_count, 1);
  for (int32_t k = c - 2; k >= 0; --k) multipliers[k] = multipliers[k + 1] * entries[e.constructed[k + 1]].column_count;
  e.map_row_width = c + m;
  e.column_levels = allocate_array<int32_t>(pool, static_cast<double>(e.column_count) * (c + m));
  for (int32_t j = 0; j < e.column_count; ++j) {
    int32_t* row = e.column_levels + static_cast<int64_t>(j) * (c + m);
    for (int32_t k = 0; k < c; ++k) {
      const int32_t columns = entries[e.constructed[k]].column_count;
      row[k] = columns > 0 ? (j / multipliers[k]) % columns : 0;
    }
    if (m == 0 || table == nullptr) continue;
    const int32_t* levels = table + static_cast<int64_t>(j % e.class_column_count) * m;
    std::copy(levels, levels + m, row + c);
  }
}

}  // namespace

// The all-levels case is recognised by address, so the effect must be the element in
// design->effects and not a copy. Otherwise a member of 4 levels gives 3 columns and one of a
// single level gives 0.
int32_t crossed_member_columns(const DesignModel* design, const ModelEffect* effect, int32_t member) {
  const int32_t levels = design->classes[effect->crossed[member]].level_count;
  const bool first_of_effect0 = member == 0 && effect == &design->effects[0];
  return first_of_effect0 && design->first_member_all_levels != 0 ? levels : std::max(levels - 1, 0);
}

int32_t build_full_rank_combinations(DesignModel* design, HostPool* pool, ModelEffect* effect, int32_t* work) {
  const int32_t p = effect->crossed_count;
  const int32_t q = effect->nested_count;
  const int32_t m = p + q;
  effect->full_rank_combinations = nullptr;
  // The products are kept as doubles so that a large grid does not wrap at 32 bits before its size
  // reaches the allocation.
  double crossed_rows = 1;
  double nested_rows = 1;
  for (int32_t i = 0; i < p; ++i) crossed_rows *= crossed_member_columns(design, effect, i);
  for (int32_t j = 0; j < q; ++j) nested_rows *= design->classes[effect->nested[j]].level_count;
  // One crossed member with a single level, or one class without levels, can empty the whole grid;
  // the table then stays null.
  if (m == 0 || crossed_rows * nested_rows == 0) return 0;
  int32_t* table = allocate_array<int32_t>(pool, m * crossed_rows * nested_rows);

  // The radices of the members: work[0 .. m-1]. A work area too small for
  // the effect's members is replaced by one of the pool's.
  int32_t* own_work = nullptr;
  if (work == nullptr || m > 3 * design->class_count) work = own_work = allocate_array<int32_t>(pool, m);
  int32_t* radix = work;
  for (int32_t i = 0; i < p; ++i) radix[i] = crossed_member_columns(design, effect, i);
  for (int32_t j = 0; j < q; ++j) radix[p + j] = design->classes[effect->nested[j]].level_count;
  // The all-levels member lists every level; the others list levels with
  // the reference skipped, or column numbers.
  const bool all_levels = p > 0 && radix[0] == design->classes[effect->crossed[0]].level_count;

  const auto P = static_cast<int64_t>(crossed_rows);
  const auto Q = static_cast<int64_t>(nested_rows);
  for (int64_t u = 0; u < Q; ++u) {
    for (int64_t v = 0; v < P; ++v) {
      int32_t* row = table + (u * P + v) * m;
      int64_t rest = v;
      // The digits are peeled off from the last member backwards. With radices 3 and 2, v = 4
      // gives 4 % 2 = 0 for the last member and then 2 for the first.
      for (int32_t i = p - 1; i >= 0; --i) {
        const auto d = static_cast<int32_t>(rest % radix[i]);
        rest /= radix[i];
        const ClassVariable& c = design->classes[effect->crossed[i]];
        // From the reference on, digits move up by one: with 4 levels and reference 1, the digits
        // 0, 1, 2 become levels 0, 2, 3.
        const bool skip = !(i == 0 && all_levels) && skips_reference(c.param) && d >= c.reference;
        row[i] = skip ? d + 1 : d;
      }
      rest = u;
      for (int32_t j = q - 1; j >= 0; --j) {
        row[p + j] = static_cast<int32_t>(rest % radix[p + j]);
        rest /= radix[p + j];
      }
    }
  }
  // Only the replacement area is freed here; a work area passed in remains the caller's.
  if (own_work != nullptr) pool_free(pool, own_work);
  effect->full_rank_combinations = table;
  return 0;
}

int32_t layout_effect_levels(DesignContext* context, int32_t count, const int32_t* effects) {
  DesignModel* design = context->design;
  HostPool* pool = context->input->pool;
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  if (full_rank) {
    int32_t* work = allocate_array<int32_t>(pool, 3.0 * design->class_count);
    for (int32_t r = 0; r < design->effect_count; ++r)
      if (selected(count, effects, r) && design->effects[r].class_count > 0)
        build_full_rank_combinations(design, pool, &design->effects[r], work);
    if (work != nullptr) pool_free(pool, work);
  }

  int32_t widest = 0;
  for (int32_t r = 0; r < design->effect_count; ++r)
    if (selected(count, effects, r)) widest = std::max(widest, design->effects[r].constructed_count);
  int32_t* multipliers = design->entry_count > 0 ? allocate_array<int32_t>(pool, widest) : nullptr;
  for (int32_t r = 0; r < design->effect_count; ++r) {
    if (!selected(count, effects, r)) continue;
    ModelEffect& e = design->effects[r];
    int32_t* table = full_rank ? e.full_rank_combinations : e.combinations;
    if (e.constructed_count == 0) {
      // The map and the combination table are the same memory here, so a change to one shows in
      // the other.
      e.column_levels = table;
      e.map_row_width = e.class_count;
    } else {
      map_constructed_effect(design, pool, e, table, multipliers);
    }
  }
  if (multipliers != nullptr) pool_free(pool, multipliers);
  return 0;
}
