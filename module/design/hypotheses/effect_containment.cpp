/*
 * Decides whether one model effect lies within another. Pairs without constructed members are
 * settled from their member lists, other pairs go to the constructed comparison, and the span test
 * gives a numeric answer by sweeping a copied block of the cached information matrix. That cache
 * is a single object shared by every effect that points to it. It has to be attached before the
 * span test can answer anything but unrelated, and it is freed once for the whole design.
 */
#include "design/hypotheses/effect_containment.h"

#include <algorithm>
#include <cmath>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/hypotheses/constructed_containment.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "packed_index.h"

namespace {

// The span test's tolerance: a pivot or residual variance at or below
// c times its own variance before any sweep (c itself when that variance
// is below c) counts as zero. Relative, so large information entries do
// not hide a containment behind their rounding.
constexpr double kSpanTolerance = 1.110223024625157e-9;

// With c the constant above, a variance of 1e6 gives about 1.1e-3 and 0.01 gives about 1.1e-11. A
// variance of 0 gives c itself, so the tolerance is never zero.
double span_tolerance(double variance) {
  const double d = std::fabs(variance);
  return d > kSpanTolerance ? d * kSpanTolerance : kSpanTolerance;
}

// Only the lower triangle is stored, so the indices are swapped when j exceeds i and callers may
// ask in either order.
double packed_element(const double* matrix, int64_t i, int64_t j) {
  return i >= j ? matrix[packed_triangle_count(i) + j] : matrix[packed_triangle_count(j) + i];
}

}  // namespace

bool effect_has_members(const ModelEffect& effect) {
  return effect.continuous_count > 0 || effect.class_count > 0 || effect.constructed_count > 0;
}

bool design_has_intercept(const DesignModel* design) {
  return (design->flags & kDesignNoIntercept) == 0 && design->effect_count > 0 &&
         !effect_has_members(design->effects[0]);
}

// The continuous lists must match exactly before the CLASS lists can decide. A against A*B has no
// continuous members on either side and {A} within {A, B}, so the first is contained; x*A against
// A already fails on x.
int32_t compare_effect_containment(const ModelEffect* e1, const ModelEffect* e2) {
  if (e1 == e2) return kSameEffect;
  if (e1->constructed_count > 0 || e2->constructed_count > 0) return compare_constructed_containment(e1, e2);
  if (compare_key_multisets(e1->continuous, e1->continuous_count, e2->continuous, e2->continuous_count) != 0)
    return kUnrelated;
  return compare_key_sets(e1->class_members, e1->class_count, e2->class_members, e2->class_count);
}

// The test runs one way only: it asks whether b lies in a and never answers kFirstContained, so a
// caller that needs the other direction has to swap the arguments.
int32_t compare_effect_spans(const ModelEffect* a, const ModelEffect* b, const EffectComparisonCache* cache) {
  if (cache == nullptr) return kUnrelated;
  const int32_t na = a->column_count;
  const int32_t m = na + b->column_count;
  const int64_t packed = packed_triangle_count(m);
  HostPool* pool = design_global_pool();
  // One block holds the packed matrix, the saved diagonal and the sweep's work row. With two
  // columns in a and one in b that is 6 + 3 + 3 doubles.
  double* matrix = allocate_array<double>(pool, static_cast<double>(packed) + 2.0 * m);
  double* diagonal = matrix + packed;
  double* work = diagonal + m;
  char* status = allocate_array<char>(pool, m + 1.0);
  // Positions 0 to na-1 are a's columns and the rest are b's, which lets the sweep take a as the
  // leading block.
  auto column = [&](int32_t i) { return i < na ? a->first_column + i : b->first_column + (i - na); };
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j <= i; ++j)
      matrix[packed_triangle_count(i) + j] = packed_element(cache->matrix, column(i), column(j));
  // The variances are saved now because sweeping overwrites the diagonal, and both tolerances are
  // relative to the unswept values.
  for (int32_t i = 0; i < m; ++i) {
    diagonal[i] = matrix[packed_triangle_count(i) + i];
    status[i] = '0';
  }
  int32_t result = a->column_count == b->column_count ? kSameEffect : kSecondContained;
  for (int32_t i = 0; i < m; ++i) {
    if (i < na) {
      // A pivot the sweep refuses depends on a's earlier columns and
      // spans nothing more: its status stays '0'.
      host_sweep_pivot(matrix, i, m, status, work, span_tolerance(diagonal[i]));
      continue;
    }
    // Once all of a is swept, this diagonal holds what a leaves unexplained of b's column. One
    // column above tolerance settles the answer, and leaving by break still reaches the frees
    // below.
    if (std::fabs(matrix[packed_triangle_count(i) + i]) > span_tolerance(diagonal[i])) {
      result = kUnrelated;
      break;
    }
  }
  pool_free(pool, status);
  pool_free(pool, matrix);
  return result;
}

int32_t attach_effect_comparison_cache(DesignModel* design, const double* matrix, int32_t n, HostPool* pool) {
  if (pool == nullptr) pool = design_global_pool();
  const int32_t effects = design->effect_count;
  EffectComparisonCache* cache = nullptr;
  for (int32_t e = 0; e < effects; ++e) {
    ModelEffect& effect = design->effects[e];
    // Effects that already have a cache keep it, so a repeated call attaches nothing new and
    // returns 1.
    if (effect.constructed_count == 0 || effect.comparison_cache != nullptr) continue;
    if (cache == nullptr) {
      if (n <= 0) return 1;
      cache = allocate_array<EffectComparisonCache>(pool, 1);
      cache->pool = pool;
      cache->order = n;
      const int64_t packed = packed_triangle_count(n);
      cache->matrix = allocate_array<double>(pool, static_cast<double>(packed));
      std::copy(matrix, matrix + packed, cache->matrix);
      cache->results = allocate_array<int32_t*>(pool, effects);
      for (int32_t i = 0; i < effects; ++i) {
        cache->results[i] = allocate_array<int32_t>(pool, effects);
        // The table needs an explicit marker because 0 is a real result, kSameEffect.
        std::fill(cache->results[i], cache->results[i] + effects, kNotCompared);
      }
    }
    effect.comparison_cache = cache;
  }
  return cache == nullptr ? 1 : 0;
}

// Every pointer is cleared before the shared cache is freed, so no effect is left with a dangling
// one. The table is walked by the current effect count, which must therefore be the same as when
// the cache was attached.
void release_effect_comparison_cache(DesignModel* design) {
  EffectComparisonCache* cache = nullptr;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (design->effects[e].comparison_cache != nullptr) cache = design->effects[e].comparison_cache;
    design->effects[e].comparison_cache = nullptr;
  }
  if (cache == nullptr) return;
  HostPool* pool = cache->pool;
  for (int32_t i = 0; i < design->effect_count; ++i) pool_free(pool, cache->results[i]);
  pool_free(pool, cache->results);
  pool_free(pool, cache->matrix);
  pool_free(pool, cache);
}
