// The dense engine against LAPACK's and the BLAS's direct answers (DPOTRF,
// DPOTRI, DSYMM) on random positive-definite matrices of orders 1 to 500,
// to 1e-12 of the matrix norm, on one thread and on eight, whose results
// must be the same bits; its pivot rules on matrices that are not positive
// definite; the log determinant with marked pivots; block-packed storage;
// the options.
#include "numeric/dense_engine.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "host/module_globals.h"
#include "numeric/dense_blocks.h"
#include "host/kernel_name_values.h"
#include "support/module_host.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc, size_t,
            size_t);
}

namespace {

using Matrix = std::vector<double>;

// A random symmetric positive-definite matrix (full, both triangles):
// off-diagonal elements uniform on (-1, 1), each diagonal element above the
// sum of its row's others (so positive definite) by a uniform amount.
Matrix random_positive_definite(int n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(-1, 1);
  Matrix a(static_cast<size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) a[i + j * n] = a[j + i * n] = uniform(rng);
  for (int i = 0; i < n; ++i) {
    double row = 0;
    for (int j = 0; j < n; ++j)
      if (j != i) row += std::fabs(a[i + j * n]);
    a[i + i * n] = row + 1.0 + uniform(rng);
  }
  return a;
}

// Frobenius norm of the lower triangle, and the largest difference of two
// lower triangles.
double lower_norm(const Matrix& a, int n) {
  double s = 0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) s += a[i + j * n] * a[i + j * n];
  return std::sqrt(s);
}
double lower_difference(const Matrix& a, const Matrix& b, int n) {
  double d = 0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) d = std::max(d, std::fabs(a[i + j * n] - b[i + j * n]));
  return d;
}
bool lower_identical(const Matrix& a, const Matrix& b, int n) {
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i)
      if (std::memcmp(&a[i + j * n], &b[i + j * n], sizeof(double)) != 0) return false;
  return true;
}

class DenseEngineTest : public ModuleHostTest {
 protected:
  // A context of `threads` threads with its workers running; the host
  // reports eight cores so that the count is not capped below that.
  DenseContext* make_context(int threads) {
    host_.name_values().set("host.cpucorecount", "8");
    int32_t status = -1;
    DenseContext* c = create_dense_context(module_globals().host_vector->step_pool, nullptr, &status);
    EXPECT_EQ(status, kDenseSuccess);
    EXPECT_EQ(set_dense_option(c, 0, threads), kDenseSuccess);
    EXPECT_EQ(c->thread_count, threads);
    EXPECT_EQ(start_dense_workers(c), 0);
    return c;
  }

  struct Results {
    Matrix factor, inverse, sandwich;
    double log_determinant = 0;
  };

  Results run_engine(const Matrix& a, const Matrix& b, int n, int threads) {
    Results r;
    run_step([&] {
      DenseContext* c = make_context(threads);
      r.factor = a;
      const int nb = cholesky_block_size(n, kDenseFull, c);
      EXPECT_EQ(cholesky_threaded(n, kDenseFull, nb, n, r.factor.data(), nullptr, c), kDenseSuccess);
      Matrix factor = r.factor;
      int32_t count = 0;
      EXPECT_EQ(factor_log_determinant(n, kDenseFull, nb, n, 0, factor.data(), &count, nullptr, &r.log_determinant),
                kDenseSuccess);
      EXPECT_EQ(count, n);
      r.inverse = r.factor;
      EXPECT_EQ(invert_triangular_threaded(n, kDenseFull, nb, n, r.inverse.data(), c), kDenseSuccess);
      EXPECT_EQ(triangular_crossproduct_threaded(n, kDenseFull, nb, n, r.inverse.data(), c), kDenseSuccess);
      Matrix left = a;
      r.sandwich = b;
      Matrix work(static_cast<size_t>(n) * n);
      EXPECT_EQ(sandwich_product_threaded(n, kDenseFull, sandwich_block_size(n, kDenseFull, c), left.data(), n,
                                          r.sandwich.data(), n, work.data(), c),
                kDenseSuccess);
      destroy_dense_context(&c);
      EXPECT_EQ(c, nullptr);
    });
    return r;
  }
};

TEST_F(DenseEngineTest, AgreesWithLapackOnOneThreadAndOnEightBitForBit) {
  std::mt19937_64 rng(41);
  for (int n : {1, 2, 7, 96, 97, 104, 105, 209, 250, 333, 500}) {
    SCOPED_TRACE(n);
    const Matrix a = random_positive_definite(n, rng), b = random_positive_definite(n, rng);
    const Results one = run_engine(a, b, n, 1), eight = run_engine(a, b, n, 8);
    EXPECT_TRUE(lower_identical(one.factor, eight.factor, n));
    EXPECT_TRUE(lower_identical(one.inverse, eight.inverse, n));
    EXPECT_TRUE(lower_identical(one.sandwich, eight.sandwich, n));
    EXPECT_EQ(std::memcmp(&one.log_determinant, &eight.log_determinant, sizeof(double)), 0);

    // LAPACK's factor, inverse and log determinant; the product A B A.
    Matrix factor = a;
    int info = 0;
    dpotrf_("L", &n, factor.data(), &n, &info, 1);
    ASSERT_EQ(info, 0);
    double log_determinant = 0;
    for (int k = 0; k < n; ++k) log_determinant += 2 * std::log(factor[k + k * n]);
    Matrix inverse = factor;
    dpotri_("L", &n, inverse.data(), &n, &info, 1);
    ASSERT_EQ(info, 0);
    Matrix ab(static_cast<size_t>(n) * n), aba(static_cast<size_t>(n) * n);
    const double one_ = 1, zero = 0;
    dsymm_("L", "L", &n, &n, &one_, a.data(), &n, b.data(), &n, &zero, ab.data(), &n, 1, 1);
    dsymm_("R", "L", &n, &n, &one_, a.data(), &n, ab.data(), &n, &zero, aba.data(), &n, 1, 1);

    EXPECT_LE(lower_difference(one.factor, factor, n), 1e-12 * lower_norm(factor, n));
    EXPECT_LE(lower_difference(one.inverse, inverse, n), 1e-12 * lower_norm(inverse, n));
    EXPECT_LE(lower_difference(one.sandwich, aba, n), 1e-12 * lower_norm(aba, n));
    EXPECT_NEAR(one.log_determinant, log_determinant, 1e-12 * std::max(1.0, std::fabs(log_determinant)));
  }
}

// Only the lower triangles are read: garbage above the diagonal changes
// nothing.
TEST_F(DenseEngineTest, ReadsOnlyTheLowerTriangles) {
  std::mt19937_64 rng(7);
  const int n = 260;
  const Matrix a = random_positive_definite(n, rng), b = random_positive_definite(n, rng);
  Matrix a_dirty = a, b_dirty = b;
  for (int j = 1; j < n; ++j)
    for (int i = 0; i < j; ++i) a_dirty[i + j * n] = b_dirty[i + j * n] = 1e30;
  const Results clean = run_engine(a, b, n, 4), dirty = run_engine(a_dirty, b_dirty, n, 4);
  EXPECT_TRUE(lower_identical(clean.factor, dirty.factor, n));
  EXPECT_TRUE(lower_identical(clean.sandwich, dirty.sandwich, n));
}

// A matrix that is not positive definite gives the pivot status, never a
// factor with NaN carried on: a negative pivot (one block and several, on
// one thread and on eight, and in the leading half of a block above the
// column-by-column order, which must not be lost to the trailing half's
// status), and the overflow bound of a single block.
TEST_F(DenseEngineTest, RefusesMatricesThatAreNotPositiveDefinite) {
  std::mt19937_64 rng(3);
  struct Case {
    int n;
    int bad;          // the pivot made negative
    double value;     // its diagonal value
    int threads;
    int32_t status;
  };
  for (const Case& c : {Case{5, 2, -1.0, 1, kDensePivotFailed}, Case{150, 20, -50.0, 1, kDensePivotFailed},
                        Case{150, 140, -50.0, 8, kDensePivotFailed}, Case{400, 3, -50.0, 8, kDensePivotFailed},
                        Case{400, 399, -50.0, 8, kDensePivotFailed}, Case{3, 1, 1e39, 1, kDenseOverflow}}) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.bad << " " << c.threads);
    Matrix a = random_positive_definite(c.n, rng);
    a[c.bad + c.bad * c.n] = c.value;
    run_step([&] {
      DenseContext* context = make_context(c.threads);
      const int nb = cholesky_block_size(c.n, kDenseFull, context);
      EXPECT_EQ(cholesky_threaded(c.n, kDenseFull, nb, c.n, a.data(), nullptr, context), c.status);
      destroy_dense_context(&context);
    });
  }
}

// Above the column-by-column order the kernel factors by halves: a
// negative pivot in the leading half fails the block even when the
// trailing half alone would factor.
TEST_F(DenseEngineTest, KernelKeepsAFailureOfItsLeadingHalf) {
  const int n = 120;
  Matrix a(static_cast<size_t>(n) * n, 0.0);
  for (int k = 0; k < n; ++k) a[k + k * n] = 1.0;
  a[10 + 10 * n] = -1.0;
  run_step([&] {
    const BlockBlas kernels{&blas()};
    EXPECT_EQ(cholesky_kernel(n, a.data(), n, 1e-8, nullptr, 0, kernels), kDensePivotFailed);
  });
}

// A zero pivot without a tolerance vector is at or below the default
// tolerance: marked with its column cleared, or refused under strict
// pivots; with a tolerance vector each pivot has its own bar.
TEST_F(DenseEngineTest, MarksSingularPivotsOrRefusesThemWhenStrict) {
  std::mt19937_64 rng(5);
  for (int n : {6, 300}) {
    SCOPED_TRACE(n);
    Matrix a = random_positive_definite(n, rng);
    const int k = n / 3;
    // Row and column k zero: the matrix is singular at pivot k.
    for (int i = 0; i < n; ++i) a[k + i * n] = a[i + k * n] = 0.0;
    run_step([&] {
      DenseContext* c = make_context(4);
      const int nb = cholesky_block_size(n, kDenseFull, c);
      Matrix marked = a;
      ASSERT_EQ(cholesky_threaded(n, kDenseFull, nb, n, marked.data(), nullptr, c), kDenseSuccess);
      EXPECT_EQ(marked[k + k * n], kDenseSingularMarker);
      for (int i = k + 1; i < n; ++i) EXPECT_EQ(marked[i + k * n], 0.0);
      std::vector<char> text(n + 1, 0);
      int32_t count = 0;
      double log_determinant = 0;
      ASSERT_EQ(factor_log_determinant(n, kDenseFull, nb, n, 1, marked.data(), &count, text.data(), &log_determinant),
                kDenseSuccess);
      EXPECT_EQ(count, n - 1);
      EXPECT_EQ(text[k], '0');
      EXPECT_EQ(text[0], '1');
      EXPECT_EQ(marked[k + k * n], 0.0);
      EXPECT_TRUE(std::isfinite(log_determinant));

      ASSERT_EQ(set_dense_option(c, 8, 1), kDenseSuccess);
      Matrix strict = a;
      EXPECT_EQ(cholesky_threaded(n, kDenseFull, nb, n, strict.data(), nullptr, c), kDensePivotFailed);
      ASSERT_EQ(set_dense_option(c, 8, 0), kDenseSuccess);

      // A tolerance above pivot 0's value marks it; the others are kept.
      std::vector<double> tolerances(n, 1e-12);
      tolerances[0] = a[0] + 1.0;
      Matrix bar = a;
      ASSERT_EQ(cholesky_threaded(n, kDenseFull, nb, n, bar.data(), tolerances.data(), c), kDenseSuccess);
      EXPECT_EQ(bar[0], kDenseSingularMarker);
      EXPECT_NE(bar[1 + n], kDenseSingularMarker);
      destroy_dense_context(&c);
    });
  }
}

// Block-packed upper storage gives the transposes of the full-storage
// results: U = L', U^-1 U^-T = (L L')^-1, and A B A.
TEST_F(DenseEngineTest, BlockPackedStorageGivesTheSameResults) {
  std::mt19937_64 rng(11);
  const int n = 230;
  const Matrix a = random_positive_definite(n, rng), b = random_positive_definite(n, rng);
  const Results full = run_engine(a, b, n, 2);
  run_step([&] {
    DenseContext* c = make_context(2);
    const int nb = cholesky_block_size(n, kDenseBlockPacked, c);
    const BlockPartition p(n, nb);
    ASSERT_GT(p.m, 1);
    std::vector<double> packed_a(static_cast<size_t>(n) * (n + 1)), packed_b(packed_a.size());
    auto to_block_packed = [&](const Matrix& full_matrix, std::vector<double>& out) {
      for (int col = 0; col < n; ++col)
        for (int row = 0; row <= col; ++row) out[block_packed_index(p, row, col)] = full_matrix[row + col * n];
    };
    to_block_packed(a, packed_a);
    to_block_packed(b, packed_b);
    ASSERT_EQ(cholesky_threaded(n, kDenseBlockPacked, nb, n, packed_a.data(), nullptr, c), kDenseSuccess);
    for (int col = 0; col < n; ++col)
      for (int row = 0; row <= col; ++row)
        EXPECT_NEAR(packed_a[block_packed_index(p, row, col)], full.factor[col + row * n], 1e-12);
    ASSERT_EQ(invert_triangular_threaded(n, kDenseBlockPacked, nb, n, packed_a.data(), c), kDenseSuccess);
    ASSERT_EQ(triangular_crossproduct_threaded(n, kDenseBlockPacked, nb, n, packed_a.data(), c), kDenseSuccess);
    for (int col = 0; col < n; ++col)
      for (int row = 0; row <= col; ++row)
        EXPECT_NEAR(packed_a[block_packed_index(p, row, col)], full.inverse[col + row * n], 1e-12);
    to_block_packed(a, packed_a);
    Matrix work(static_cast<size_t>(n) * n);
    ASSERT_EQ(sandwich_product_threaded(n, kDenseBlockPacked, nb, packed_a.data(), n, packed_b.data(), n, work.data(),
                                        c),
              kDenseSuccess);
    for (int col = 0; col < n; ++col)
      for (int row = 0; row <= col; ++row)
        EXPECT_NEAR(packed_b[block_packed_index(p, row, col)], full.sandwich[col + row * n],
                    1e-12 * lower_norm(full.sandwich, n));
    destroy_dense_context(&c);
  });
}

TEST_F(DenseEngineTest, PacksAndUnpacksSymmetricMatrices) {
  const int n = 5;
  std::vector<double> packed(15);
  for (int k = 0; k < 15; ++k) packed[k] = k + 1;
  Matrix full(25);
  unpack_symmetric(n, 0, n, packed.data(), full.data());
  EXPECT_EQ(full[3 + 1 * n], packed[1 + 3 * 4 / 2]);
  EXPECT_EQ(full[1 + 3 * n], packed[1 + 3 * 4 / 2]);
  std::vector<double> back(15, 0.0);
  pack_symmetric(n, 0, n, full.data(), back.data());
  EXPECT_EQ(back, packed);
  // A panel of columns 1 and 2: rows S(r, 1), S(r, 2) for r = 0 .. 4.
  std::vector<double> panel(10);
  unpack_symmetric(n, 1, 3, packed.data(), panel.data());
  for (int r = 0; r < n; ++r) {
    EXPECT_EQ(panel[r * 2], full[r + 1 * n]);
    EXPECT_EQ(panel[r * 2 + 1], full[r + 2 * n]);
  }
}

TEST_F(DenseEngineTest, OptionsKeepTheirValueWhenRefused) {
  run_step([&] {
    int32_t status = -1;
    EXPECT_EQ(create_dense_context(nullptr, nullptr, &status), nullptr);
    EXPECT_EQ(status, kDenseInvalid);
    DenseContext* c = create_dense_context(module_globals().host_vector->step_pool, nullptr, &status);
    ASSERT_NE(c, nullptr);
    struct Case {
      int32_t type, value, status;
    };
    for (const Case& k : {Case{30, 1, kDenseInvalid}, Case{-1, 0, kDenseInvalid}, Case{1, 8, kDenseInvalid},
                          Case{7, -2, kDenseInvalid}, Case{8, 1, kDenseSuccess}, Case{24, 0, kDenseInvalid},
                          Case{29, 1, kDenseNoDelegate}, Case{12, 77, kDenseSuccess}, Case{23, 2, kDenseInvalid}})
      EXPECT_EQ(set_dense_option(c, k.type, k.value), k.status) << k.type;
    EXPECT_EQ(c->setting_1, 1);
    EXPECT_EQ(c->setting_7, -1);
    EXPECT_EQ(c->strict_pivots, 1);
    EXPECT_EQ(c->setting_24, -1);
    EXPECT_EQ(c->delegation, 0);
    EXPECT_EQ(c->factor_schedule, 1);
    destroy_dense_context(&c);
  });
}

}  // namespace
