/*
 * Gives a freshly copied design its own writable records, kind by kind. Each record is copied
 * whole, then the pointers to arrays that a data pass fills are replaced by new arrays from
 * `pool`; pointers not replaced still lead to the source's data. The new arrays receive none of
 * the source's contents here, so the copy has to be fitted before its columns are computed.
 */
#include "design/constructed/constructed_copies.h"

#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"

namespace {

template <class T>
T* copy_record(HostPool* pool, const T* source) {
  auto* copy = allocate_array<T>(pool, 1);
  *copy = *source;
  return copy;
}

void own_spline(HostPool* pool, ConstructedEffectEntry& e) {
  e.spline = copy_record(pool, e.spline);
  const int32_t slots = e.spline->separate != 0 ? 1 : e.numeric_count;
  e.spline->variable_knot_counts = allocate_array<int32_t>(pool, slots);
  e.spline->variable_knots = allocate_array<double*>(pool, slots);
}

// The parts of a POLYNOMIAL share one spec and one row of current values.
void own_polynomial(HostPool* pool, DesignModel* design, int32_t first) {
  ConstructedEffectEntry& head = design->entries[first];
  const PolynomialSpec* shared = head.polynomial;
  PolynomialSpec* spec = copy_record(pool, shared);
  const int32_t u = spec->variable_count;
  // Only the presence of an array carries over: a null pointer means that this step is not done,
  // and it must stay null.
  if (spec->centers != nullptr) spec->centers = allocate_array<double>(pool, u);
  if (spec->scales != nullptr) spec->scales = allocate_array<double>(pool, u);
  if (spec->standardized_values != nullptr) spec->standardized_values = allocate_array<double>(pool, u);
  double* values = allocate_array<double>(pool, spec->term_count);
  // `shared` still holds the source's spec after the head's pointer is overwritten, so the loop
  // finds the parts that follow and stops at the first entry with another spec. The third part
  // gets values + 2.
  for (int32_t i = first; i < design->entry_count && design->entries[i].polynomial == shared; ++i) {
    design->entries[i].polynomial = spec;
    design->entries[i].current_values = values + (i - first);
  }
}

void own_lag(HostPool* pool, ConstructedEffectEntry& e) {
  e.lag = copy_record(pool, e.lag);
  // Table, key buffer and current level start empty, so that no lookup in the copy meets the
  // source's rows.
  e.lag->main_table = LagDesignTable{};
  e.lag->key_buffer = nullptr;
  e.lag->current_level = kLagNotFound;
  if (e.lag->role_zero_table != nullptr) e.lag->role_zero_table = allocate_array<LagDesignTable>(pool, 1);
}

StandardizationSums* own_sums(HostPool* pool, const StandardizationSums* source, int32_t variables) {
  if (source == nullptr) return nullptr;
  StandardizationSums* sums = copy_record(pool, source);
  sums->deviation_sums = allocate_array<double>(pool, variables);
  sums->squared_deviation_sums = allocate_array<double>(pool, variables);
  return sums;
}

}  // namespace

void own_constructed_records(HostPool* pool, DesignModel* design) {
  design->lags = allocate_array<LagSpec*>(pool, design->lag_count);
  int32_t lags = 0;
  for (int32_t i = 0; i < design->entry_count; ++i) {
    ConstructedEffectEntry& e = design->entries[i];
    switch (e.kind) {
      case kKindMultimember: e.level_maps = allocate_array<int32_t*>(pool, e.class_count); break;
      case kKindSpline: own_spline(pool, e); break;
      case kKindPolynomial:
        if (e.is_continuation == 0) own_polynomial(pool, design, i);
        break;
      case kKindLag:
        own_lag(pool, e);
        // `lags` counts only the designs that are listed, so they lie at the front of the array
        // without gaps.
        if (e.lag->within_count > 1 || e.lag->role_zero_table != nullptr) design->lags[lags++] = e.lag;
        break;
      default: break;
    }
  }
  // The sums are indexed by the variable's number among the continuous variables, not by its place
  // in a polynomial, hence the length continuous_count.
  for (StandardizationSums*& sums : design->standardization)
    sums = own_sums(pool, sums, design->continuous_count);
}
