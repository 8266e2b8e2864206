/*
 * Factors a packed symmetric matrix in place and solves with the result, so the solve needs the
 * matrix and pivots just as the factorisation left them. After the factorisation one pass over the
 * pivots reads the block diagonal, counts singular pivots and, on request, gathers signs and a
 * determinant. LAPACK's info is only asserted on: with a tolerance of 0 or more, an exactly zero
 * pivot shows up in the singular count, not as an error.
 */
#include "numeric/packed_indefinite.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

#include "numeric/blas_library.h"
#include "packed_index.h"

namespace {

// The running determinant: a mantissa in [1, 10) and a decimal exponent.
struct DeterminantProduct {
  double mantissa = 1.0;
  double exponent = 0.0;
  // A mantissa of 5 times 300 is 1500, kept as 1.5 with the exponent raised by 3. A zero product
  // is final and must be caught before the loops, since multiplying 0 by 10 would never reach 1.
  void multiply(double factor) {
    if (mantissa == 0.0) return;
    mantissa *= factor;
    // Below the smallest normal double the product is taken as 0.
    if (std::fabs(mantissa) <= DBL_MIN) {
      mantissa = 0.0;
      exponent = 1.0;
      return;
    }
    while (std::fabs(mantissa) >= 10.0) {
      mantissa /= 10.0;
      exponent += 1.0;
    }
    while (std::fabs(mantissa) < 1.0) {
      mantissa *= 10.0;
      exponent -= 1.0;
    }
  }
};

void count_contribution(double value, double tolerance, PivotInertia* inertia) {
  if (std::fabs(value) <= tolerance)
    inertia->zero_count += 1;
  else if (value > 0)
    inertia->positive_count += 1;
  else
    inertia->negative_count += 1;
}

}  // namespace

int32_t factor_packed_indefinite(int32_t n, double tolerance, PivotInertia* inertia, double* matrix,
                                 int32_t* pivots) {
  int info = 0;
  if (n > 0) blas().dsptrf("U", &n, matrix, pivots, &info, 1);
  // info < 0 names a bad argument, which the calls above never pass.
  assert(info >= 0);
  int32_t singular = 0;
  DeterminantProduct determinant;
  if (inertia != nullptr) *inertia = PivotInertia{1.0, 0.0, 0.0, 0.0, 0.0};
  for (int32_t k = 0; k < n; ++k) {
    if (pivots[k] > 0) {
      const double d = matrix[packed_diagonal_index(k)];
      if (std::fabs(d) <= tolerance) ++singular;
      if (inertia != nullptr) {
        determinant.multiply(d);
        count_contribution(d, tolerance, inertia);
      }
      continue;
    }
    // A 2 x 2 block on rows k and k + 1.
    assert(k + 1 < n);
    const double a = matrix[packed_diagonal_index(k)], b = matrix[packed_index(k + 1, k)],
                 c = matrix[packed_diagonal_index(k + 1)];
    if (std::max({std::fabs(a), std::fabs(b), std::fabs(c)}) <= tolerance) singular += 2;
    if (inertia != nullptr) {
      const double magnitude = std::fabs(b);
      // For a = 1, b = 2, c = 1 the two values are -1.5 and 2: their product is the block's
      // determinant, -3, and their signs match its eigenvalues, -1 and 3.
      const double first = magnitude <= DBL_MIN ? 0.0 : (a * c - b * b) / magnitude;
      const double second = magnitude <= DBL_MIN ? 0.0 : magnitude;
      determinant.multiply(first);
      determinant.multiply(second);
      count_contribution(first, tolerance, inertia);
      count_contribution(second, tolerance, inertia);
    }
    // Steps over row k + 1, the second half of the block.
    ++k;
  }
  if (inertia != nullptr) {
    // The tolerance can lie far above DBL_MIN, so the product may be nonzero although a pivot
    // counts as singular.
    inertia->determinant_mantissa = singular > 0 ? 0.0 : determinant.mantissa;
    inertia->determinant_exponent = singular > 0 ? 0.0 : determinant.exponent;
  }
  return singular;
}

void solve_packed_indefinite(int32_t n, int32_t rhs_count, int32_t stride, const double* factor, double* rhs,
                             const int32_t* pivots) {
  if (n <= 0 || rhs_count <= 0) return;
  const int leading = std::max(stride, n);
  int info = 0;
  blas().dsptrs("U", &n, &rhs_count, factor, pivots, rhs, &leading, &info, 1);
  assert(info == 0);
}
