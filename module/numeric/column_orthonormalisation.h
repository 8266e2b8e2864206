// Column orthonormalisation by modified Gram-Schmidt and the small kernels
// around it: an overflow-safe Euclidean norm, strided extremes and dot
// products, and packed-matrix indexing.
#pragma once

#include <cstdint>

// Factors X (m rows, n columns, stored by rows) as Q R' with orthonormal
// columns in Q and R lower triangular (packed), after scaling each column to
// unit length. Returns the number of dependent columns (less than about
// 1.1e-13 of their own length left after removing the earlier columns);
// they get zero columns in Q and zero diagonals in R.
int32_t normalize_columns(int32_t m, int32_t n, const double* x, double* q, double* r);
// sqrt(sum x_i^2) over count elements spaced by stride, without overflow or
// underflow in the squares; 0 for a count below 1.
double scaled_euclidean_norm(int32_t count, int32_t stride, const double* x);
// max |x_i| over count (at least 1) elements spaced by stride.
double strided_max_abs(const double* x, int32_t stride, int32_t count);
// sum x[i stride] y[i], from i = 0 upward; 0 for count 0.
double strided_dot(const double* x, int64_t stride, const double* y, uint64_t count);
// out[i] = x[i] + c; in place allowed.
void add_scalar(double* out, const double* x, int32_t count, double c);
// sum over j < c of A(a, j) A(b, j) for the packed symmetric A, given the
// starts of rows a and b; 0 for c <= 0.
double packed_rows_dot(const double* row_a, int32_t a, const double* row_b, int32_t b, int32_t c);
// The packed index of (i, j): min + max (max + 1) / 2.
int64_t packed_index(int32_t i, int32_t j);
