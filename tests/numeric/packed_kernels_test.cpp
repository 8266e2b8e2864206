// Packed-matrix kernels, column orthonormalisation and the small kernels,
// on small matrices whose results are worked out by hand.
#include "numeric/packed_kernels.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/column_orthonormalisation.h"
#include "numeric/packed_test_matrix.h"

namespace {

// Symmetric and positive definite (leading minors 4, 16 and 44), so its Cholesky factor has no
// zero pivot. Packed by rows it reads 4, 2, 5, 0, 1, 3.
const std::vector<std::vector<double>> kA = {{4, 2, 0}, {2, 5, 1}, {0, 1, 3}};

TEST(PackedKernelTest, QuadraticFormsAndCongruences) {
  const std::vector<double> a = pack_lower(kA);
  std::vector<double> work(3);
  // A (1,2,3) = (8, 15, 11); A (1,0,-1) = (4, 1, -3).
  const std::vector<double> x = {1, 2, 3, 1, 0, -1};
  // The old value 10 shows that a last argument of 0 overwrites the result: 1*8 + 2*15 + 3*11 =
  // 71, not 81.
  double q = 10;
  quadratic_form(3, a.data(), x.data(), 1, &q, work.data(), 0);
  EXPECT_EQ(q, 71.0);
  // A last argument of 1 adds to what is already there: 71 + 71 = 142.
  quadratic_form(3, a.data(), x.data(), 1, &q, work.data(), 1);
  EXPECT_EQ(q, 142.0);
  // With two row vectors the result is the packed triangle of X A X': 71, then (1,0,-1).(8,15,11)
  // = -3, then (1,0,-1).(4,1,-3) = 7.
  std::vector<double> block(3, 1.0);
  quadratic_form(3, a.data(), x.data(), 2, block.data(), work.data(), 0);
  EXPECT_EQ(block, (std::vector<double>{71, -3, 7}));
  // A unit vector picks out one diagonal element, A(2,2) = 3.
  const std::vector<double> e2 = {0, 0, 1};
  quadratic_form(3, a.data(), e2.data(), 1, &q, work.data(), 0);
  EXPECT_EQ(q, 3.0);
  quadratic_form(3, a.data(), x.data(), 0, &q, work.data(), 0);  // m = 0 writes nothing
  EXPECT_EQ(q, 3.0);
}

TEST(PackedKernelTest, CorrelationsWithAZeroVarianceAndANegligibleCorrelation) {
  // The standard deviations are 2, 3, 0 and 1, so 2 / (2*3) = 1/3 and 1.5 / (3*1) = 0.5. The zero
  // variance clears its whole row, diagonal included, and 2e-14 / 2 = 1e-14 is rounded to an exact
  // 0.
  std::vector<double> c = pack_lower({{4, 2, 1, 2e-14}, {2, 9, 1, 1.5}, {1, 1, 0, 1}, {2e-14, 1.5, 1, 1}});
  std::vector<double> work(4);
  cov_to_corr(4, c.data(), work.data());
  EXPECT_EQ(c, pack_lower({{1, 1.0 / 3, 0, 0}, {1.0 / 3, 1, 0, 0.5}, {0, 0, 0, 0}, {0, 0.5, 0, 1}}));
}

TEST(PackedKernelTest, CholeskyRowByRowSolvesAndKeepsDependentRowsAtZero) {
  std::vector<double> l = pack_lower(kA);
  // The rows must be appended in ascending order, because row k is reduced by the rows already
  // factored above it.
  for (int32_t k = 0; k < 3; ++k) cholesky_append_row(k, l.data(), 1e-12);
  // L L' = A.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0;
      for (int k = 0; k <= j; ++k) s += l[i * (i + 1) / 2 + k] * l[j * (j + 1) / 2 + k];
      EXPECT_NEAR(s, kA[i][j], 1e-14) << i << j;
    }
  // This is A (1,2,3). The forward solve with L has to come before the backward solve with L',
  // each overwriting b, to give back (1,2,3).
  std::vector<double> b = {8, 15, 11};
  forward_solve_packed(3, l.data(), b.data());
  backward_solve_packed(3, l.data(), b.data());
  EXPECT_NEAR(b[0], 1, 1e-14);
  EXPECT_NEAR(b[1], 2, 1e-14);
  EXPECT_NEAR(b[2], 3, 1e-14);

  // Row 1 repeats row 0: its pivot is 0, and row 2 reads 0 in column 1.
  std::vector<double> s = pack_lower({{1, 1, 0}, {1, 1, 0}, {0, 0, 2}});
  // The return value is the pivot before its square root is taken: row 2 returns 2.0 but stores
  // sqrt(2).
  EXPECT_EQ(cholesky_append_row(0, s.data(), 1e-12), 1.0);
  EXPECT_EQ(cholesky_append_row(1, s.data(), 1e-12), 0.0);
  EXPECT_EQ(cholesky_append_row(2, s.data(), 1e-12), 2.0);
  EXPECT_EQ(s, (std::vector<double>{1, 1, 0, 0, 0, std::sqrt(2.0)}));
  // Elimination leaves 5 - 1*1 = 4 in row 1, which cannot be divided by the zero pivot; the solve
  // has to put 0 there instead.
  std::vector<double> rhs = {1, 5, 2};
  forward_solve_packed(3, s.data(), rhs.data());
  EXPECT_EQ(rhs[1], 0.0);
}

TEST(PackedKernelTest, SandwichProduct) {
  // A = [[2,1],[1,3]], B = diag(1, 2): A B A = [[6, 8], [8, 19]].
  const std::vector<double> a = {2, 1, 3}, b = {1, 0, 2};
  std::vector<double> r(3), work(2);
  // A B = [[2,2],[1,6]], and multiplying by A gives 2*2 + 2*1 = 6, 2*1 + 2*3 = 8 and 1*1 + 6*3 =
  // 19.
  packed_sandwich_product(2, a.data(), b.data(), r.data(), work.data());
  EXPECT_EQ(r, (std::vector<double>{6, 8, 19}));
}

TEST(PackedKernelTest, PackingInPlaceAndExpandingBack) {
  std::vector<double> full = {4, 2, 0, 2, 5, 1, 0, 1, 3};
  std::vector<double> block = full;
  // Source and destination are the same array. The block bounds count from 1 and include both
  // ends, so 2 to 3 selects the trailing 2 x 2 block.
  pack_lower_block(block.data(), block.data(), 2, 3, 3);
  EXPECT_EQ(std::vector<double>(block.begin(), block.begin() + 3), (std::vector<double>{5, 1, 3}));
  std::vector<double> m = full;
  pack_lower_block(m.data(), m.data(), 1, 3, 3);
  EXPECT_EQ(std::vector<double>(m.begin(), m.begin() + 6), pack_lower(kA));
  // Expansion in place turns six values into nine, so no packed value may be overwritten before it
  // has been moved; the upper triangle is filled by symmetry.
  expand_packed_full(m.data(), m.data(), 3);
  EXPECT_EQ(m, full);
}

TEST(PackedKernelTest, HouseholderReflectorZeroesTheColumnAndIsOrthogonal) {
  std::vector<double> column = {3, 4};
  std::vector<double> reflectors(3, 0.0);
  double scalar = 0;
  // The column has length 5 and takes the sign opposite to its leading element, hence -5. The
  // reflector direction is (3 + 5, 4) = (8, 4).
  EXPECT_EQ(householder_column(column.data(), reflectors.data(), &scalar, 0, 1, 2), 0);
  EXPECT_EQ(column, (std::vector<double>{-5, 0}));
  EXPECT_EQ(scalar, 2.5);
  // Reflecting (1,0) gives 1 - 2*64/80 = -0.6 and -2*32/80 = -0.8, which still has length 1.
  std::vector<double> other = {1, 0};
  EXPECT_EQ(apply_householder(other.data(), reflectors.data(), 0, scalar, 1, 2), 0);
  EXPECT_NEAR(other[0], -0.6, 1e-15);
  EXPECT_NEAR(other[1], -0.8, 1e-15);

  // With nothing to eliminate, the routine returns 1, sets the scalar to 0 and leaves the
  // reflector storage alone. Applying a reflector with scalar 0 likewise returns 1.
  std::vector<double> zero = {7, 0, 0};  // rows 1..2 of a stride-1 column
  std::vector<double> untouched(6, 9.0);
  EXPECT_EQ(householder_column(zero.data(), untouched.data(), &scalar, 1, 1, 3), 1);
  EXPECT_EQ(scalar, 0.0);
  EXPECT_EQ(untouched, std::vector<double>(6, 9.0));
  EXPECT_EQ(apply_householder(zero.data(), untouched.data(), 1, 0.0, 1, 3), 1);
}

TEST(ColumnOrthonormalisationTest, DependentAndZeroColumnsAndHugeScales) {
  // Columns (1,1,0), (1,1,0), (0,1,1), (0,0,0), stored by rows.
  const std::vector<double> x = {1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0};
  std::vector<double> q(12), r(10);
  // The result counts the columns found dependent: column 1 repeats column 0, and column 3 is
  // zero. Both keep their places, with zeros in Q and on the diagonal of R.
  EXPECT_EQ(normalize_columns(3, 4, x.data(), q.data(), r.data()), 2);
  EXPECT_EQ(packed_at(r, 1, 1), 0.0);
  EXPECT_EQ(packed_at(r, 3, 3), 0.0);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(q[row * 4 + 1], 0.0);
    EXPECT_EQ(q[row * 4 + 3], 0.0);
  }
  // Q R' reproduces X; the kept columns of Q are orthonormal.
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 4; ++i) {
      double s = 0;
      // R is a packed lower triangle, so row i holds the coefficients of column i of X on columns
      // 0 to i of Q.
      for (int k = 0; k <= i; ++k) s += q[row * 4 + k] * packed_at(r, i, k);
      EXPECT_NEAR(s, x[row * 4 + i], 1e-15) << row << i;
    }
  double dot = 0;
  // Columns 0 and 2 are the ones kept, which leaves a single pair to check.
  for (int row = 0; row < 3; ++row) dot += q[row * 4] * q[row * 4 + 2];
  EXPECT_NEAR(dot, 0.0, 1e-16);

  // Squaring 1e200 overflows a double, so this result needs column lengths computed with scaling.
  const std::vector<double> big = {1e200, 0, 0, 1e200};
  std::vector<double> q2(4), r2(3);
  EXPECT_EQ(normalize_columns(2, 2, big.data(), q2.data(), r2.data()), 0);
  EXPECT_EQ(q2, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(r2, (std::vector<double>{1e200, 0, 1e200}));
}

TEST(SmallKernelTest, NormsIndicesAndRowDots) {
  // The squares, 9e400 and 16e400, exceed the range of a double, so a plain sum of squares would
  // be infinite.
  const double v[2] = {3e200, 4e200};
  EXPECT_DOUBLE_EQ(scaled_euclidean_norm(2, 1, v), 5e200);
  // A stride of 2 skips the 7; the squares of the other two would underflow to 0.
  const double tiny[3] = {3e-200, 7, 4e-200};
  EXPECT_DOUBLE_EQ(scaled_euclidean_norm(2, 2, tiny), 5e-200);
  const double zero[2] = {0, 0};
  EXPECT_EQ(scaled_euclidean_norm(2, 1, zero), 0.0);
  EXPECT_EQ(scaled_euclidean_norm(0, 1, v), 0.0);
  // The larger index is taken as the row whichever comes first: 5*6/2 + 2 = 17.
  EXPECT_EQ(packed_index(2, 5), 17);
  EXPECT_EQ(packed_index(5, 2), 17);
  EXPECT_EQ(strided_dot(v, 1, v, 0), 0.0);
  const double x[4] = {1, 9, 2, 9};
  const double y[2] = {3, 5};
  // The stride applies to x, while y is read contiguously: 1*3 + 2*5 = 13.
  EXPECT_EQ(strided_dot(x, 2, y, 2), 13.0);
  std::vector<double> shifted = {1, 2};
  add_scalar(shifted.data(), shifted.data(), 2, 0.5);
  EXPECT_EQ(shifted, (std::vector<double>{1.5, 2.5}));

  // A(i, j) = i + j + 1: rows 1 and 3 over 4 columns give
  // 2*4 + 3*5 + 4*6 + 5*7 = 82, over 2 columns 23.
  std::vector<double> a;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) a.push_back(i + j + 1);
  // Rows 1 and 3 start at packed offsets 1 and 6. Row 1 stores just two elements, so its columns 2
  // and 3 must be read by symmetry from rows 2 and 3.
  EXPECT_EQ(packed_rows_dot(a.data() + 1, 1, a.data() + 6, 3, 4), 82.0);
  // The rows are passed in the other order, and two columns give 2*4 + 3*5 = 23.
  EXPECT_EQ(packed_rows_dot(a.data() + 6, 3, a.data() + 1, 1, 2), 23.0);
  EXPECT_EQ(packed_rows_dot(a.data() + 1, 1, a.data() + 1, 1, 4), 4 + 9 + 16 + 25.0);
  EXPECT_EQ(packed_rows_dot(a.data(), 0, a.data(), 0, 0), 0.0);
}

}  // namespace
