/*
 * Codes one CLASS level by zeroing the output and letting the chosen parameterisation fill in its
 * columns. Fills are scaled and bounds-checked in one helper, except missing polynomial values,
 * which are written directly.
 */
#include "design/rows/class_level_coding.h"

#include <algorithm>
#include <cmath>

#include "design/description/design_model.h"
#include "missing_values.h"

void code_class_level(const ClassVariable* variable, double* out, int32_t level, int32_t columns, double scale) {
  if (columns <= 0) return;
  std::fill(out, out + columns, 0.0);
  const int32_t n_levels = variable->level_count;
  if (level < 0 || level >= n_levels) return;
  // Columns past the output are dropped here, so the branches below need no check of their own.
  auto put = [&](int32_t column, double value) {
    if (column >= 0 && column < columns) out[column] = value * scale;
  };
  const int32_t r = variable->reference;
  switch (variable->param) {
    case kParamEffect:
      // Levels after the reference move down one column: with r = 1, level 2 sets column 1.
      if (level == r)
        for (int32_t j = 0; j < columns; ++j) put(j, -1.0);
      else
        put(level < r ? level : level - 1, 1.0);
      return;
    case kParamReference:
      if (level != r) put(level < r ? level : level - 1, 1.0);
      return;
    case kParamPolynomial: {
      const bool numeric = variable->variable != nullptr && variable->variable->type == kVariableNumeric;
      const double x = numeric ? variable->raw_values[level].number : level + 1.0;
      if (is_missing(x)) {
        // The powers of a missing value are missing.
        std::fill(out, out + columns, make_missing_value(kMissingOrdinary));
        return;
      }
      double power = x;
      for (int32_t j = 0; j < columns; ++j, power *= x) put(j, power);
      return;
    }
    case kParamOrdinal:
      for (int32_t j = 0; j < level; ++j) put(j, 1.0);
      return;
    case kParamBath: {
      // Taken from the column count: two columns give k = 3 and c = sqrt(4.5 / 8) = 0.75, so level
      // 1 codes as 0.75, -0.75 before scaling.
      const double k = columns + 1.0;
      const double c = std::sqrt(1.5 * k / (k * k - 1.0));
      for (int32_t j = 0; j < columns; ++j) put(j, j < level ? c : -c);
      return;
    }
    default: {
      // The orthogonal codings: row L of the coding matrix, which has
      // N - 1 columns; further columns stay zero.
      if (variable->coding_matrix == nullptr) return;
      // The stride stays N - 1 even when fewer columns are requested, or later rows would start in
      // the wrong place.
      const int32_t width = n_levels - 1;
      const double* row = variable->coding_matrix + static_cast<int64_t>(level) * width;
      for (int32_t j = 0; j < std::min(columns, width); ++j) put(j, row[j]);
      return;
    }
  }
}
