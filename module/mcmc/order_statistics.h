// Several order statistics of an unsorted array at once, each with the next
// one above it, without sorting the whole array.
#pragma once

#include <cstdint>

// values (n doubles) are permuted in place. positions: m 0-based positions,
// ascending. For each i, lower[i] = x(positions[i] + 1), the
// (positions[i] + 1)-th smallest value, and upper[i] = x(positions[i] + 2),
// or x(n) when positions[i] is n - 1. Returns 0, or -1 (nothing written)
// for n or m not positive, a position outside 0..n-1 or positions that
// decrease.
int32_t select_order_statistics(int32_t n, double* values, int32_t m, const double* positions, double* lower,
                                double* upper);
