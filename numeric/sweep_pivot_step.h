// One pivot step of the SWEEP operator on a packed symmetric matrix (lower
// triangle by rows, element (i, j) with i >= j at j + i(i+1)/2).
//
// Header only: the host's one-pivot sweep service and the module's threaded
// sweep both call these routines, so a caller cannot tell which of the two
// performed a step.
//
// Let S be the set of pivots whose status is '1' and M the matrix before any
// sweep. After the sweeps the (S, S) block holds (M_SS)^-1, the unswept block
// the Schur complement M_UU - M_US (M_SS)^-1 M_SU, and an element pairing an
// unswept u with a swept s holds c = (M_US (M_SS)^-1)(u, s) when u is its row
// and -c when u is its column. Sweeping a swept pivot again undoes it.
//
// The step is split in two so that the row updates can be shared out:
//   begin:  test the pivot against the tolerance, invert it, toggle its
//           status, finish row k and column k, and fill the vectors U and V;
//   rows:   element (i, j) -= U[j] V[i] for every row i != k of a range.
#pragma once

#include <cmath>
#include <cstdint>

#include "packed_index.h"

// Steps the pivot k unless it fails the tolerance test: with t >= 0 a pivot
// D <= t is refused, with t < 0 a pivot |D| <= |t|. Returns false (nothing
// changed) when refused. U and V receive n doubles each.
inline bool sweep_pivot_begin(double* a, int32_t k, int32_t n, char* status, double t, double* u,
                              double* v) {
  double* row_k = a + packed_triangle_count(k);
  const double d = row_k[k];
  if (t >= 0 ? d <= t : std::fabs(d) <= std::fabs(t)) return false;
  const double b = 1.0 / d;
  row_k[k] = b;
  const bool undo = status[k] == '1';
  status[k] = undo ? '0' : '1';
  // s(j) is +1 when j's sweep state matches the step's (both swept or both
  // not), else -1.
  auto sign = [&](int32_t j) { return (status[j] == '1') == undo ? 1.0 : -1.0; };
  for (int32_t j = 0; j < k; ++j) {
    const double x = row_k[j];
    u[j] = x;
    v[j] = sign(j) * x * b;
    row_k[j] = -(x * b);
  }
  u[k] = 0.0;
  v[k] = 0.0;
  for (int32_t i = k + 1; i < n; ++i) {
    double& element = a[packed_triangle_count(i) + k];
    const double x = element;
    u[i] = sign(i) * x;
    v[i] = x * b;
    element = x * b;
  }
  return true;
}

// The update of rows first .. end - 1 (row k skipped), each from column 0 to
// its diagonal. Column k is left as the begin step wrote it.
inline void sweep_pivot_rows(double* a, int32_t k, int32_t first, int32_t end, const double* u,
                             const double* v) {
  for (int32_t i = first; i < end; ++i) {
    if (i == k) continue;
    double* row = a + packed_triangle_count(i);
    const double vi = v[i];
    for (int32_t j = 0; j < k && j <= i; ++j) row[j] -= u[j] * vi;
    for (int32_t j = k + 1; j <= i; ++j) row[j] -= u[j] * vi;
  }
}

// The whole one-pivot step on one thread. Returns false when refused.
inline bool sweep_pivot_step(double* a, int32_t k, int32_t n, char* status, double t, double* u,
                             double* v) {
  if (!sweep_pivot_begin(a, k, n, status, t, u, v)) return false;
  sweep_pivot_rows(a, k, 0, n, u, v);
  return true;
}
