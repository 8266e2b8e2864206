// Kernels on packed symmetric and packed lower-triangular matrices (element
// (i, j), i >= j, at j + i(i+1)/2). The full row i of a packed symmetric
// matrix is (i, 0) .. (i, i) followed by (i+1, i) .. (n-1, i). Counts of 0 or
// less mean an empty matrix. None allocates.
#pragma once

#include <cstdint>

// m = 1: out = x'Ax. m > 1: out receives the packed m x m matrix X'AX for
// the column block X (n rows, m columns, column j at j n). With accumulate
// set each result is added to what out holds. work: n doubles.
void quadratic_form(int32_t n, const double* a, const double* x, int32_t m, double* out, double* work,
                    int32_t accumulate);
// Covariance to correlation in place; a non-positive or NaN variance makes
// its row and column 0, its diagonal 0; |r| <= 1.110223024625157e-13 is 0.
void cov_to_corr(int32_t n, double* c, double* work);
// Replaces row k (still the matrix row) by row k of the Cholesky factor,
// rows 0..k-1 already holding it; returns the pivot before its square root.
// A pivot at or below the tolerance gives a zero diagonal, and elements
// divided by a zero diagonal are 0.
double cholesky_append_row(int32_t k, double* a, double tolerance);
// Solves L x = b (forward) or L' x = b (backward) in place; a component over
// a zero diagonal is 0.
void forward_solve_packed(int32_t n, const double* l, double* b);
void backward_solve_packed(int32_t n, const double* l, double* b);
// R = A B A. work: n doubles.
void packed_sandwich_product(int32_t n, const double* a, const double* b, double* r, double* work);
// Packs the lower triangle of rows and columns p-1 .. n-1 of a full matrix
// with row stride s (p counted from 1); the output may be the input.
void pack_lower_block(const double* full, double* out, int32_t p, int32_t n, int32_t s);
// The full symmetric n x n matrix of a packed one; the output may be the
// input.
void expand_packed_full(const double* a, double* out, int32_t n);
// Builds Householder reflector a from rows a..n-1 of a strided column
// (reflector a stored from a n - a(a-1)/2, n - a doubles); the column's row
// a becomes the diagonal of R and the rows below it 0. Returns 0, or 1 for a
// zero column (scalar 0, nothing else changed).
int32_t householder_column(double* column, double* reflectors, double* scalar, int32_t a, int32_t stride,
                           int32_t n);
// Applies reflector a (with its scalar) to rows a..n-1 of a strided column:
// y += ((v'y) / -scalar) v. Returns 0, or 1 when the scalar is 0.
int32_t apply_householder(double* column, const double* reflectors, int32_t a, double scalar, int32_t stride,
                          int32_t n);
