// Packed symmetric matrix kernels.
#include "numeric/packed_kernels.h"

#include <cmath>
#include <cstring>

#include "numeric/column_orthonormalisation.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"

namespace {

double symmetric(const double* a, int64_t i, int64_t j) {
  return a[packed_symmetric_index(i, j)];
}

// Sum over l of P(p, l) Q(q, l) along the full rows p and q.
double full_rows_dot(const double* p_matrix, int64_t p, const double* q_matrix, int64_t q, int64_t n) {
  double s = 0.0;
  for (int64_t l = 0; l < n; ++l) s += symmetric(p_matrix, p, l) * symmetric(q_matrix, q, l);
  return s;
}

constexpr double kNegligibleCorrelation = 1.110223024625157e-13;

}  // namespace

// Writes X'AX for the m columns of x, n apart, as a packed lower triangle of m(m + 1)/2 elements.
// work needs n elements, and only when m is above 1.
void quadratic_form(int32_t n, const double* a, const double* x, int32_t m, double* out, double* work,
                    int32_t accumulate) {
  if (m <= 0) return;
  if (m == 1) {
    // x'Ax = sum_i x_i (x_i A(i,i) + 2 t_i), t_i = sum_{j<i} A(i,j) x_j.
    double q = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const double* row = a + packed_triangle_count(i);
      double t = 0.0;
      for (int32_t j = 0; j < i; ++j) t += row[j] * x[j];
      q += x[i] * (x[i] * row[i] + 2 * t);
    }
    out[0] = accumulate ? out[0] + q : q;
    return;
  }
  double* element = out;
  for (int32_t j = 0; j < m; ++j) {
    const double* xj = x + static_cast<int64_t>(j) * n;
    for (int32_t i = 0; i < n; ++i) work[i] = packed_row_dot(a + packed_triangle_count(i), i, xj, n);
    for (int32_t k = 0; k <= j; ++k, ++element) {
      const double v = n > 0 ? dot_product(work, x + static_cast<int64_t>(k) * n, n) : 0.0;
      *element = accumulate ? *element + v : v;
    }
  }
}

// The roots are all taken before any scaling, which overwrites the diagonal. Variances 4 and 9
// with covariance 3 give 3 / (2 * 3) = 0.5; a variance of 0 or less gives zeros in its row and
// column, diagonal included.
void cov_to_corr(int32_t n, double* c, double* work) {
  for (int32_t i = 0; i < n; ++i) {
    const double v = c[packed_triangle_count(i) + i];
    work[i] = v > 0 ? std::sqrt(v) : 0.0;
  }
  for (int32_t i = 0; i < n; ++i) {
    double* row = c + packed_triangle_count(i);
    for (int32_t j = 0; j < i; ++j) {
      double r = work[i] != 0 && work[j] != 0 ? row[j] / (work[j] * work[i]) : 0.0;
      if (std::fabs(r) <= kNegligibleCorrelation) r = 0.0;
      row[j] = r;
    }
    row[i] = work[i] != 0 ? 1.0 : 0.0;
  }
}

// Rows 0 to k - 1 must already hold the factor; row k enters as the matrix's row. After a first
// factor row of 2, a new row (2, 5) becomes (1, 2) and 4 is returned, the pivot before its root.
double cholesky_append_row(int32_t k, double* a, double tolerance) {
  double* row_k = a + packed_triangle_count(k);
  double s = 0.0;
  for (int32_t i = 0; i <= k; ++i) {
    const double* row_i = a + packed_triangle_count(i);
    s = row_k[i] - dot_product(row_i, row_k, i);
    if (i < k) {
      row_k[i] = row_i[i] == 0 ? 0.0 : s / row_i[i];
    } else {
      row_k[k] = tolerance >= s ? 0.0 : std::sqrt(s);
    }
  }
  return s;
}

// Solves L y = b in place: b[0] to b[i - 1] already hold the solution when row i uses them. A zero
// diagonal, as cholesky_append_row can leave, sets that component to 0.
void forward_solve_packed(int32_t n, const double* l, double* b) {
  for (int32_t i = 0; i < n; ++i) {
    const double* row = l + packed_triangle_count(i);
    b[i] = row[i] == 0 ? 0.0 : (b[i] - dot_product(row, b, i)) / row[i];
  }
}

// Solves L'x = b from the last row up; after forward_solve_packed it completes the solve with LL'.
void backward_solve_packed(int32_t n, const double* l, double* b) {
  for (int32_t i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int32_t j = i + 1; j < n; ++j) s -= l[packed_triangle_count(j) + i] * b[j];
    const double d = l[packed_triangle_count(i) + i];
    b[i] = d == 0 ? 0.0 : s / d;
  }
}

// Forms A B A, with row i of A B in work. r must not overlap a or b, which are read again for
// later rows.
void packed_sandwich_product(int32_t n, const double* a, const double* b, double* r, double* work) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) work[j] = full_rows_dot(b, j, a, i, n);  // (A B)(i, j)
    for (int32_t k = 0; k <= i; ++k)
      r[packed_triangle_count(i) + k] = packed_row_dot(a + packed_triangle_count(k), k, work, n);
  }
}

// p counts from 1: p = 2 and n = 3 pack (1,1), then (2,1) and (2,2), in zero-based indices.
void pack_lower_block(const double* full, double* out, int32_t p, int32_t n, int32_t s) {
  if (p > n) return;
  double* next = out;
  for (int32_t r = p - 1; r < n; ++r) {
    const size_t count = static_cast<size_t>(r - p + 2);
    std::memmove(next, full + static_cast<int64_t>(r) * s + (p - 1), count * sizeof(double));
    next += count;
  }
}

void expand_packed_full(const double* a, double* out, int32_t n) {
  // Last row first, so that an output over the input never overwrites a
  // packed row not yet moved.
  for (int32_t r = n - 1; r >= 0; --r)
    std::memmove(out + static_cast<int64_t>(r) * n, a + packed_triangle_count(r),
                 (static_cast<size_t>(r) + 1) * sizeof(double));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j)
      out[static_cast<int64_t>(i) * n + j] = out[static_cast<int64_t>(j) * n + i];
}

namespace {

// Reflector a has n - a elements, so with n = 4 the vectors start at 0, 4, 7 and 9.
double* reflector(double* storage, int32_t a, int32_t n) {
  return storage + static_cast<int64_t>(a) * n - static_cast<int64_t>(a) * (a - 1) / 2;
}

}  // namespace

// For x = (3, 4): c = 4, v = (0.75, 1) with norm 1.25, then v = (2, 1), scalar 2.5 and x = (-5,
// 0). An all-zero or empty tail returns 1 with scalar 0.
int32_t householder_column(double* column, double* reflectors, double* scalar, int32_t a, int32_t stride,
                           int32_t n) {
  const int32_t count = n - a;
  double* x = column + static_cast<int64_t>(a) * stride;
  const double c = count > 0 ? strided_max_abs(x, stride, count) : 0.0;
  if (c == 0) {
    *scalar = 0;
    return 1;
  }
  double* v = reflector(reflectors, a, n);
  std::memset(v, 0, static_cast<size_t>(count) * sizeof(double));
  fp_safe_axpy_strided_x(v, x, stride, count, 1 / c);
  double d = scaled_euclidean_norm(count, 1, v);
  // d takes the sign of v[0], so v0 + d adds magnitudes and does not cancel.
  if (!(v[0] > 0)) d = -d;
  for (int32_t i = 0; i < count; ++i) x[static_cast<int64_t>(i) * stride] = 0.0;
  const double v0 = v[0];
  v[0] = v0 + d;
  *scalar = (v0 + d) * d;
  x[0] = -d * c;
  return 0;
}

// Subtracts v (v'y) / scalar, with the a and n that built v. For v = (2, 1), scalar 2.5 and y =
// (3, 4) the factor is -4, giving (-5, 0).
int32_t apply_householder(double* column, const double* reflectors, int32_t a, double scalar, int32_t stride,
                          int32_t n) {
  if (scalar == 0) return 1;
  const int32_t count = n - a;
  double* y = column + static_cast<int64_t>(a) * stride;
  const double* v = reflector(const_cast<double*>(reflectors), a, n);
  const double factor = strided_dot(y, stride, v, static_cast<uint64_t>(count > 0 ? count : 0)) / -scalar;
  fp_safe_axpy_strided_y(y, stride, v, count, factor);
  return 0;
}
