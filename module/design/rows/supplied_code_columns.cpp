#include "design/rows/supplied_code_columns.h"

#include <algorithm>
#include <bit>

#include "design/description/design_model.h"
#include "design/description/effect_level_layout.h"
#include "design/levels/design_context.h"
#include "design/rows/class_level_coding.h"
#include "host/number_routines.h"
#include "missing_values.h"

namespace {

const double kMissing = std::bit_cast<double>(kMissingD1Bits);

double times(double column, double factor) {
  return is_missing(column) || is_missing(factor) ? kMissing : column * factor;
}

// The codings whose level tables skip the reference level: an entry there
// is a level index, otherwise a column number.
bool skips_reference(int32_t param) {
  return param == kParamEffect || param == kParamReference || param == kParamOrdinal;
}

// The coded column of a crossed member that a level-table entry stands for.
int32_t coded_column(const ClassVariable& variable, int32_t entry) {
  if (!skips_reference(variable.param)) return entry;
  return entry > variable.reference ? entry - 1 : entry;
}

// Multiplies the columns by the factors of crossed member `member` (the
// observation's level coded in each column).
void apply_crossed_member(DesignContext* context, const ModelEffect& e, int32_t member, int32_t map_position,
                          int32_t columns, double* out) {
  const DesignModel* design = context->design;
  const int32_t variable = e.crossed[member];
  const ClassVariable& c = design->classes[variable];
  const int32_t level = context->levels[variable];
  const bool known = level >= 0 && level < c.level_count;
  const int32_t coded = crossed_member_columns(design, &e, member);
  // Indicator coding: less than full rank, or the member that keeps all
  // its levels.
  const bool indicator = (design->flags & kDesignFullRank) == 0 || coded == c.level_count;
  if (known && !indicator) code_class_level(&c, context->coding_work, level, coded, 1.0);
  for (int32_t k = 0; k < columns; ++k) {
    const int32_t entry = e.column_levels[static_cast<int64_t>(k) * e.map_row_width + map_position];
    if (!known) {
      out[k] = kMissing;
      continue;
    }
    const double factor = indicator ? (entry == level ? 1.0 : 0.0) : context->coding_work[coded_column(c, entry)];
    out[k] = times(out[k], factor);
  }
}

}  // namespace

bool effect_uses_supplied_codes(const DesignContext* context, const ModelEffect& effect) {
  if (context->supplied_codes == nullptr) return false;
  return std::any_of(effect.class_members, effect.class_members + effect.class_count,
                     [&](int32_t v) { return context->supplied_codes[v] != nullptr; });
}

int32_t fill_supplied_code_columns(DesignContext* context, const ModelEffect& e, double product, double* out) {
  const int32_t columns = e.class_column_count;
  std::fill_n(out, columns, product);
  const int32_t base = e.constructed_count;
  // Nested members from the last to the first, then the crossed members;
  // the level table lists the crossed members first.
  for (int32_t pass = 0; pass < e.class_count; ++pass) {
    const bool nested = pass < e.nested_count;
    const int32_t member = nested ? e.nested_count - 1 - pass : pass - e.nested_count;
    const int32_t position = base + (nested ? e.crossed_count + member : member);
    const int32_t variable = nested ? e.nested[member] : e.crossed[member];
    if (const double* w = context->supplied_codes[variable]; w != nullptr) {
      for (int32_t k = 0; k < columns; ++k)
        out[k] = times(out[k], w[e.column_levels[static_cast<int64_t>(k) * e.map_row_width + position]]);
    } else if (nested) {
      const int32_t level = context->levels[variable];
      const bool known = level >= 0 && level < context->design->classes[variable].level_count;
      for (int32_t k = 0; k < columns; ++k)
        if (!known)
          out[k] = kMissing;
        else if (e.column_levels[static_cast<int64_t>(k) * e.map_row_width + position] != level)
          out[k] = 0;
    } else {
      apply_crossed_member(context, e, member, position, columns, out);
    }
  }
  return 1;
}
