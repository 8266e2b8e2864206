// Multiplicity adjustment of a family of z tests: the adjusted p-value of
// each test and the critical value of the simultaneous limits.
//
//   Bonferroni  min(1, m p)
//   Sidak       1 - (1 - p)^m
//   Scheffe     P(chi-square with r df > z^2), r the rank of the family
//   Tukey       P(Q > sqrt(2) |z|), Q the studentized range of the family's
//               k means (infinite df): the pairwise differences of k means
//   Dunnett     P(max |Z_i| > |z|) over the comparisons with a control, the
//   Simulate    Z_i normal with the family's correlations, estimated from a
//               simulated sample of that maximum
// (p the test's own p-value, m the number of tests). A family of one-sided
// tests (LOWER, UPPER) takes z in the tested direction (its own p-value
// P(Z > z)): the simulated maximum is that of the Z_i themselves, and
// Scheffe's bound, which holds over every direction of the rows' span,
// gives P(chi-square > z^2) for a positive z and 1 otherwise.
#pragma once

#include <cstdint>
#include <span>

#include "bridges/bridge_memory.h"

namespace rt {

struct MultiplicityFamily {
  explicit MultiplicityFamily(HostPool* pool) : simulated_maxima(PoolAllocator<double>(pool)) {}
  int32_t adjustment = 0;   // PostfitAdjustment
  int32_t tests = 0;        // m
  int32_t rank = 0;         // r
  int32_t means = 0;        // k (Tukey)
  bool one_sided = false;
  PoolVector<double> simulated_maxima;   // sorted, Dunnett and Simulate
};

// The simulated sample behind Dunnett and Simulate: `samples` draws of
// max_i |Z_i| (max_i Z_i for a one-sided family), Z normal with correlation
// `correlation` (m x m, row after row; a singular one is allowed), from the
// generator seeded with `seed`.
void simulate_maxima(MultiplicityFamily* family, std::span<const double> correlation, int32_t m, uint64_t seed,
                     int32_t samples);

// The adjusted p-value of a test with statistic z and own p-value p.
double adjusted_p_value(const MultiplicityFamily& family, double z, double p);
// The c for which the adjusted p-value of z = c is alpha (two-sided, or in
// the tested direction).
double adjusted_critical_value(const MultiplicityFamily& family, double alpha);

}  // namespace rt
