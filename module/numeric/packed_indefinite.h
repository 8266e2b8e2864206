// The factorisation of a symmetric, possibly indefinite, packed matrix and
// its solve: LAPACK's Bunch-Kaufman diagonal pivoting (DSPTRF, DSPTRS) on
// the upper triangle packed by columns, which is the same memory as this
// system's lower triangle packed by rows. The profile-likelihood limit
// search solves with the Hessian of the objective, which need not be
// positive definite away from the estimate.
#pragma once

#include <cstdint>

// The inertia of the factored matrix, read from the block diagonal D.
struct PivotInertia {
  double determinant_mantissa;   // in [1, 10) in magnitude, or 0
  double determinant_exponent;   // decimal exponent
  double positive_count;
  double negative_count;
  double zero_count;
};

// Overwrites the packed n x n matrix with its factor and fills n pivot
// indices in LAPACK's convention (positive for a 1 x 1 pivot, negative and
// repeated for a 2 x 2 block). Returns the count of singular pivots: a
// 1 x 1 pivot, or every element of a 2 x 2 block, of magnitude at most
// `tolerance`. With `inertia`, D's contributions (a 1 x 1 pivot its value,
// a 2 x 2 block [[a, b], [b, c]] (ac - b^2) / |b| and |b|) give the
// determinant as a mantissa and a decimal exponent (both 0 when a pivot is
// singular) and are counted as positive, negative or zero (magnitude at
// most `tolerance`).
int32_t factor_packed_indefinite(int32_t n, double tolerance, PivotInertia* inertia, double* matrix,
                                 int32_t* pivots);

// Solves A x = b in place with the factor, for `rhs_count` contiguous
// right-hand sides, each `stride` elements after the one before (a stride
// below n is read as n; with one right-hand side it does not matter).
void solve_packed_indefinite(int32_t n, int32_t rhs_count, int32_t stride, const double* factor, double* rhs,
                             const int32_t* pivots);
