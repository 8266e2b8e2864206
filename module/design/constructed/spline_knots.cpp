// Knot vectors. A B-spline basis of degree d with c interior knots needs d
// knots below and max(d, 1) above the data: by default they continue the
// interior spacing outward (EQUAL and MULTISCALE) or repeat the boundary,
// whose points o < lo and u > hi lie just outside the data so that its
// ends are inside the basis's support.
#include "design/constructed/spline_knots.h"

#include <algorithm>
#include <cmath>

#include "design/constructed/constructed_records.h"
#include "design/constructed/percentile_knots.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "host/host_entries.h"
#include "missing_values.h"

namespace {

// The boundary offset: 500 ulps of 1, raised for high degrees so that the
// d-th power of the offset stays above the smallest normal double.
constexpr double kOffsetBase = 1.110223024625157e-13;
constexpr double kLogSmallestNormal = -708.3964185322641;
constexpr double kLogOffsetBase = -29.829045290694964;
constexpr double kOffsetGrowth = 100;
// 10^a for a = 0, 1, ...: enough steps for any finite data.
constexpr int32_t kLargestOffsetPower = 650;

struct DataRange {
  double lo;
  double hi;
};

DataRange range_of(const DesignModel* design, int32_t variable) {
  const ClassVariable& v = design->continuous[variable];
  return {v.midpoint - v.half_range, v.midpoint + v.half_range};
}

bool outside(const DataRange& r, const double* list, int32_t n) {
  return n > 0 && (list[0] < r.lo || list[n - 1] > r.hi);
}

void refuse_list(DesignModel* design, int32_t number, int32_t variable) {
  const VariableEntry* v = design->continuous[variable].variable;
  host_write_message(kCatalogueEffects, number, v != nullptr ? v->name_length : 0, v != nullptr ? v->name : "");
  raise_design_code(design, kCodeNumericalFailure);
}

double boundary_offset(int32_t degree) {
  double e = kOffsetBase;
  if (degree > 0 && kLogSmallestNormal / (2.0 * degree) > kLogOffsetBase) {
    do e *= kOffsetGrowth;
    while (std::log(e) < kLogSmallestNormal / (2.0 * degree));
  }
  return e;
}

// lo - e 10^a and hi + e 10^b with the smallest a, b that move them.
DataRange boundary_points(const DataRange& r, double e) {
  DataRange b{r.lo - e, r.hi + e};
  double step = e;
  for (int32_t a = 0; b.lo >= r.lo && a < kLargestOffsetPower; ++a) b.lo = r.lo - (step *= 10);
  step = e;
  for (int32_t a = 0; b.hi <= r.hi && a < kLargestOffsetPower; ++a) b.hi = r.hi + (step *= 10);
  return b;
}

// The interior knots by the method; false when a list does not fit.
bool interior_knots(const DesignContext* context, const ConstructedEffectEntry& entry, PercentileFiles* files,
                    int32_t variable, const DataRange& r, int32_t c, double spacing, double* out) {
  const SplineSpec& spec = *entry.spline;
  switch (spec.knot_method) {
    case kKnotsEqual:
    case kKnotsMultiscale:
      for (int32_t i = 1; i <= c; ++i) out[i - 1] = r.lo + i * spacing;
      return true;
    case kKnotsList:
      if (outside(r, spec.knot_list, c)) {
        refuse_list(context->design, kMsgKnotListOutsideData, variable);
        return false;
      }
      std::copy(spec.knot_list, spec.knot_list + c, out);
      return true;
    case kKnotsRangeFractions:
      for (int32_t i = 0; i < c; ++i) out[i] = r.lo + spec.knot_list[i] * (r.hi - r.lo);
      return true;
    case kKnotsPercentiles: place_percentile_knots(context, files, spec, variable, out); return true;
    default: return true;
  }
}

bool equal_spacing(const SplineSpec& spec) {
  return (spec.knot_method == kKnotsEqual || spec.knot_method == kKnotsMultiscale) && spec.data_boundary == 0;
}

// The knot vector of one variable: d lower, c interior, g upper knots.
bool bspline_knots(const DesignContext* context, const ConstructedEffectEntry& entry, PercentileFiles* files,
                   int32_t variable, int32_t c, double* t) {
  const SplineSpec& spec = *entry.spline;
  const int32_t d = spec.degree;
  const int32_t g = std::max(d, 1);
  const DataRange r = range_of(context->design, variable);
  const DataRange b = boundary_points(r, boundary_offset(d));
  const double s = (r.hi - r.lo) / (c + 1.0);

  if (!is_missing(spec.knot_min) && spec.knot_min < b.lo) {
    t[0] = spec.knot_min;
    for (int32_t i = 1; i < d; ++i) t[i] = spec.knot_min + i * (b.lo - spec.knot_min) / (d - 1);
  } else if (equal_spacing(spec)) {
    for (int32_t i = 0; i < d; ++i) t[i] = r.lo - (d - 1 - i) * s;
    if (d > 0) t[d - 1] = b.lo;
  } else {
    std::fill(t, t + d, b.lo);
  }
  if (!interior_knots(context, entry, files, variable, r, c, s, t + d)) return false;
  double* upper = t + d + c;
  if (!is_missing(spec.knot_max) && spec.knot_max > b.hi) {
    if (d < 2)
      upper[0] = spec.knot_max;
    else
      for (int32_t i = 0; i < g; ++i) upper[i] = b.hi + i * (spec.knot_max - b.hi) / (d - 1);
  } else if (equal_spacing(spec)) {
    upper[0] = b.hi;
    for (int32_t i = 1; i < g; ++i) upper[i] = r.hi + i * s;
  } else {
    std::fill(upper, upper + g, b.hi);
  }
  return true;
}

// The interior knot count of the entry: 2^s for a part at scale s.
int32_t interior_count(const SplineSpec& spec) {
  if (spec.knot_method == kKnotsMultiscale && spec.scale != nullptr) return 1 << std::clamp(*spec.scale, 0, 30);
  return spec.knot_count;
}

}  // namespace

int32_t place_spline_knots(const DesignContext* context, ConstructedEffectEntry* entry, HostPool* pool,
                           PercentileFiles* files) {
  SplineSpec& spec = *entry->spline;
  const int32_t d = spec.degree;
  const int32_t g = std::max(d, 1);
  const bool boundary_list = spec.knot_method == kKnotsListWithBoundary;
  const int32_t c = interior_count(spec);
  const int32_t knots = boundary_list ? spec.knot_count : static_cast<int32_t>(step_allocation_size(
                                                              static_cast<double>(d) + c + g, 1));
  spec.total_knots = 0;
  for (int32_t i = 0; i < entry->numeric_count; ++i) {
    const int32_t variable = entry->numeric_indices[i];
    if (boundary_list) {
      // The list is the whole vector: its interior part must lie in the data.
      const DataRange r = range_of(context->design, variable);
      const int32_t last_interior = knots - g - 1;
      if (knots > d && (spec.knot_list[d] < r.lo || (last_interior >= 0 && spec.knot_list[last_interior] > r.hi))) {
        refuse_list(context->design, kMsgBoundaryListOutsideData, variable);
        return 1;
      }
      spec.variable_knots[i] = spec.knot_list;
    } else {
      spec.variable_knots[i] = allocate_array<double>(pool, knots);
      if (!bspline_knots(context, *entry, files, variable, c, spec.variable_knots[i])) return 1;
    }
    spec.variable_knot_counts[i] = knots;
    spec.total_knots += knots;
  }
  spec.columns_per_variable = d == 0 ? knots : knots - d + 1;
  spec.basis_work = allocate_array<double>(pool, d + 1.0);
  spec.boundary_work = allocate_array<double>(pool, 2.0 * d);
  entry->column_count = static_cast<int32_t>(step_allocation_size(
      static_cast<double>(spec.columns_per_variable) * entry->numeric_count, 1));
  return 0;
}

int32_t place_tpf_knots(const DesignContext* context, ConstructedEffectEntry* entry, HostPool* pool,
                        PercentileFiles* files) {
  SplineSpec& spec = *entry->spline;
  const int32_t n = spec.knot_count;
  spec.total_knots = 0;
  for (int32_t i = 0; i < entry->numeric_count; ++i) {
    const int32_t variable = entry->numeric_indices[i];
    const DataRange r = range_of(context->design, variable);
    double* knots = nullptr;
    switch (spec.knot_method) {
      case kKnotsEqual:
        knots = allocate_array<double>(pool, n);
        for (int32_t k = 0; k < n; ++k) knots[k] = r.lo + (k + 1) * (r.hi - r.lo) / (n + 1.0);
        break;
      case kKnotsList:
        if (outside(r, spec.knot_list, n)) {
          refuse_list(context->design, kMsgKnotListOutsideData, variable);
          return 1;
        }
        knots = spec.knot_list;
        break;
      case kKnotsRangeFractions:
        knots = allocate_array<double>(pool, n);
        for (int32_t k = 0; k < n; ++k) knots[k] = r.lo + spec.knot_list[k] * (r.hi - r.lo);
        break;
      case kKnotsPercentiles:
        knots = allocate_array<double>(pool, n);
        place_percentile_knots(context, files, spec, variable, knots);
        break;
      default: break;
    }
    spec.variable_knots[i] = knots;
    spec.variable_knot_counts[i] = knots != nullptr ? n : 0;
    spec.total_knots += spec.variable_knot_counts[i];
  }
  return 0;
}
