// Columns by kind:
//   MULTIMEMBER  each member with a level adds its weight (or 1) to the
//                merged column of that level; STDIZE divides by their sum;
//   COLLECTION   the numeric members, then each CLASS member's coded block;
//   SPLINE       per variable, the B-spline basis (de Boor) or the truncated
//                powers 1, x, ..., x^d, (x - k)_+^q, or the natural cubic
//                spline basis d_j - d_(K-2) with
//                d_j = ((x - k_j)_+^3 - (x - k_(K-1))_+^3) / (k_(K-1) - k_j);
//   POLYNOMIAL   the (standardized) variables, then each higher term as a
//                variable times a term of one degree less;
//   LAG          the coded level the lagged variable had lag_count periods
//                earlier in the observation's row of the LAG design.
#include "design/constructed/constructed_columns.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "design/constructed/constructed_records.h"
#include "design/constructed/lag_designs.h"
#include "design/constructed/polynomial_terms.h"
#include "design/description/design_model.h"
#include "design/levels/design_context.h"
#include "design/rows/class_level_coding.h"
#include "host/number_routines.h"
#include "missing_values.h"
#include "numeric/bspline_basis.h"
#include "numeric/vector_kernels.h"

namespace {

const double kMissing = std::bit_cast<double>(missing_value_bits(kMissingOrdinary));
// A MULTIMEMBER weight sum this close to 0 gives zero columns rather than a
// division that would blow them up.
constexpr double kSmallestWeightSum = 1.110223024625157e-12;

bool full_rank(const DesignContext* context) { return (context->design->flags & kDesignFullRank) != 0; }

double positive_power(double base, double exponent) {
  int32_t status = 0;
  return power_checked(base, exponent, &status);
}

double positive_cube(double v) { return v > 0 ? v * v * v : 0.0; }

void multimember_columns(const DesignContext* context, ConstructedEffectEntry& e, double* out) {
  double sum = 0;
  for (int32_t c = 0; c < e.class_count; ++c) {
    const int32_t level = context->levels[e.class_indices[c]];
    if (level < 0) continue;
    const double weight = e.numeric_count != 0 ? context->values[e.numeric_indices[c]] : 1.0;
    out[e.level_maps[c][level]] += weight;
    sum += weight;
  }
  e.weight_sum = sum;
  if (e.standardize_rows == 0 || sum == 0) return;
  if (std::fabs(sum) > kSmallestWeightSum)
    scale_vector(out, out, e.value_count, 1.0 / sum);
  else
    std::fill(out, out + e.value_count, 0.0);
}

// The block of one CLASS variable: a supplied code vector, its coded level
// under full-rank coding, or the level's indicator. Returns its width.
int32_t class_block(const DesignContext* context, int32_t variable, int32_t level, double* out) {
  const ClassVariable& c = context->design->classes[variable];
  const int32_t width = full_rank(context) ? c.level_count - 1 : c.level_count;
  const double* supplied = context->supplied_codes != nullptr ? context->supplied_codes[variable] : nullptr;
  if (supplied != nullptr)
    std::copy(supplied, supplied + width, out);
  else if (level >= 0 && full_rank(context))
    code_class_level(&c, out, level, width, 1.0);
  else if (level >= 0 && level < width)
    out[level] = 1;
  return width;
}

void collection_columns(const DesignContext* context, const ConstructedEffectEntry& e, double* out) {
  for (int32_t k = 0; k < e.numeric_count; ++k) *out++ = context->values[e.numeric_indices[k]];
  for (int32_t c = 0; c < e.class_count; ++c)
    out += class_block(context, e.class_indices[c], context->levels[e.class_indices[c]], out);
}

void bspline_columns(const SplineSpec& spec, double x, int32_t knot_count, const double* knots, double* block) {
  const int32_t d = spec.degree;
  BsplineCursor cursor{d};
  bspline_basis(x, d, knot_count, &cursor, knots, spec.basis_work, spec.boundary_work, spec.boundary_work + d);
  std::copy(spec.basis_work, spec.basis_work + d + 1, block + (cursor.interval - d));
}

// The power of (x - k)_+ for the knots in order: `top` for a knot unlike
// the one before, one less (not below 0) for each repeat.
template <class Column>
void truncated_powers(double x, const double* knots, int32_t count, int32_t top, Column column) {
  int32_t q = top;
  for (int32_t j = 0; j < count; ++j) {
    q = j == 0 || knots[j] != knots[j - 1] ? top : std::max(q - 1, 0);
    column(j, x <= knots[j] ? 0.0 : positive_power(x - knots[j], q));
  }
}

void tpf_columns(const SplineSpec& spec, double x, int32_t knot_count, const double* knots, double* block) {
  if (spec.tpf_part == kTpfInterceptAndPowers) *block++ = 1;
  if (spec.natural == 0) {
    double power = 1;
    for (int32_t k = 1; spec.tpf_part >= kTpfPowersOnly && k <= spec.degree; ++k) *block++ = power *= x;
    truncated_powers(x, knots, knot_count, spec.degree, [block](int32_t j, double v) { block[j] = v; });
    return;
  }
  if (spec.tpf_part >= kTpfPowersOnly) *block++ = x;
  if (knot_count <= 2) return;
  const double last = knots[knot_count - 1];
  const double before_last = knots[knot_count - 2];
  const double a = positive_cube(x - last);
  const double b = (positive_cube(x - before_last) - a) / (last - before_last);
  truncated_powers(x, knots, knot_count - 2, 3, [&](int32_t j, double v) {
    block[j] = (v - a) / (last - knots[j]) - b;
  });
}

void spline_columns(const DesignContext* context, const ConstructedEffectEntry& e, double* out) {
  const SplineSpec& spec = *e.spline;
  for (int32_t i = 0; i < e.numeric_count; ++i) {
    const double x = context->values[e.numeric_indices[i]];
    double* block = out + static_cast<int64_t>(i) * spec.columns_per_variable;
    if (spec.basis == kBasisBspline)
      bspline_columns(spec, x, spec.variable_knot_counts[i], spec.variable_knots[i], block);
    else
      tpf_columns(spec, x, spec.variable_knot_counts[i], spec.variable_knots[i], block);
  }
}

double product(double a, double b) { return is_missing(a) || is_missing(b) ? kMissing : a * b; }

void polynomial_columns(const DesignContext* context, const ConstructedEffectEntry& e, double* out) {
  const PolynomialSpec& spec = *e.polynomial;
  const int32_t v = spec.variable_count;
  double* u = spec.standardized_values;
  for (int32_t j = 0; j < v; ++j) {
    double x = context->values[e.numeric_indices[j]];
    if (!is_missing(x)) {
      if (spec.centers != nullptr) x -= spec.centers[j];
      if (spec.scales != nullptr) x /= spec.scales[j];
    }
    if (u != nullptr) u[j] = x;
    out[j] = x;
  }
  int32_t next = v;
  for (int32_t d = 1; d < spec.degree; ++d)
    for (int32_t j = 0; j < v; ++j)
      for (int32_t k = term_start(spec, d, j); k < spec.cumulative_terms[d]; ++k) out[next++] = product(out[k], out[j]);
}

void lag_columns(DesignContext* context, const ConstructedEffectEntry& e, double* out) {
  LagSpec& lag = *e.lag;
  int32_t r = lag.current_level;
  if (r == kLagNotFound) r = look_up_lagged_level(context, &lag);
  const ClassVariable& lagged = context->design->classes[lag.lagged_class];
  const double* supplied = context->supplied_codes != nullptr ? context->supplied_codes[lag.lagged_class] : nullptr;
  const int32_t period = context->levels[lag.period_class];
  if (supplied != nullptr) {
    class_block(context, lag.lagged_class, r, out);
  } else if (period >= lag.lag_count) {
    const int32_t width = full_rank(context) ? lagged.level_count - 1 : lagged.level_count;
    if (r < 0)
      std::fill(out, out + width, kMissing);
    else
      class_block(context, lag.lagged_class, r, out);
  }
  lag.current_level = kLagNotFound;
}

}  // namespace

void compute_constructed_columns(DesignContext* context, ConstructedEffectEntry* entry) {
  ConstructedEffectEntry* target = entry;
  if (entry->is_continuation != 0) {
    target = &context->design->entries[entry->group_head];
    if (target->values_current != 0) return;
  }
  double* out = target->current_values;
  std::fill(out, out + target->value_count, 0.0);
  switch (target->kind) {
    case kKindMultimember: multimember_columns(context, *target, out); break;
    case kKindCollection: collection_columns(context, *target, out); break;
    case kKindSpline: spline_columns(context, *target, out); break;
    case kKindPolynomial: polynomial_columns(context, *target, out); break;
    case kKindLag: lag_columns(context, *target, out); break;
    default: break;
  }
  if (entry->is_continuation != 0) target->values_current = 1;
}
