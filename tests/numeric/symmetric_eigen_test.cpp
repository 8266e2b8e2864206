// The eigen solver against LAPACK's dsyevr (the MRRR method, a different
// algorithm from ours) on random symmetric matrices up to order 200:
// eigenvalues to 1e-12 of the matrix norm, eigenvectors up to sign; and the
// canonical basis of repeated eigenvalues.
#include "numeric/symmetric_eigen.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "host/fp_exception_services.h"
#include "host/fp_exception_report.h"
#include "support/module_host.h"

// LAPACK's Fortran routine takes its arguments by address. The three trailing size_t values are
// the lengths of the strings jobz, range and uplo, which Fortran compilers commonly pass by value
// after the other arguments.
extern "C" void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
                        const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
                        const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
                        double* work, const int* lwork, int* iwork, const int* liwork, int* info, size_t,
                        size_t, size_t);

namespace {

class SymmetricEigenTest : public ModuleHostTest {};

// Reference: all eigenvalues (ascending) and vectors of the full matrix.
void reference(int n, const std::vector<double>& full, std::vector<double>& w, std::vector<double>& z) {
  // dsyevr overwrites the triangle it reads, so it works on a copy and the caller's matrix stays
  // whole.
  std::vector<double> a = full;
  w.assign(n, 0);
  z.assign(static_cast<size_t>(n) * n, 0);
  // 2n, 10n and 26n are the smallest sizes dsyevr accepts for these arrays when all n vectors are
  // wanted.
  std::vector<int> isuppz(2 * n), iwork(10 * n);
  std::vector<double> work(26 * n);
  int m = 0, info = 0, lwork = 26 * n, liwork = 10 * n, zero = 0;
  double dzero = 0;
  // Range "A" asks for all eigenvalues, so the bounds vl, vu, il and iu are not used and zeros
  // will do.
  dsyevr_("V", "A", "L", &n, a.data(), &n, &dzero, &dzero, &zero, &zero, &dzero, &m, w.data(), z.data(), &n,
          isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  ASSERT_EQ(info, 0);
}

TEST_F(SymmetricEigenTest, AgreesWithLapackOnRandomMatrices) {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (int n : {1, 2, 5, 37, 120, 200}) {
    SCOPED_TRACE(n);
    std::vector<double> full(static_cast<size_t>(n) * n), packed(static_cast<size_t>(n) * (n + 1) / 2);
    double norm = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        const double v = uniform(rng);
        full[i + static_cast<size_t>(j) * n] = full[j + static_cast<size_t>(i) * n] = v;
        // The packed form holds the lower triangle row by row: element (2, 1) lies at 1 + 2 x 3 /
        // 2 = 4.
        packed[j + static_cast<size_t>(i) * (i + 1) / 2] = v;
        // This sums the squares of the full matrix, so an element off the diagonal counts twice,
        // once for each triangle.
        norm += (i == j ? 1 : 2) * v * v;
      }
    norm = std::sqrt(norm);
    std::vector<double> w, z;
    reference(n, full, w, z);
    const int m = std::min(n, 4);
    std::vector<double> values(n), vectors(static_cast<size_t>(m) * n), work(kSymmetricEigenWorkPerOrder * n);
    ASSERT_EQ(symmetric_eigen(n, packed.data(), values.data(), m, vectors.data(), work.data()), 0);
    // LAPACK gives ascending values and symmetric_eigen descending ones, so values[0] is compared
    // with w[n - 1], and vector j below with column n - 1 - j.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(values[i], w[n - 1 - i], 1e-12 * norm);
    for (int j = 0; j < m; ++j) {
      const double* ref = &z[static_cast<size_t>(n - 1 - j) * n];
      const double* got = &vectors[static_cast<size_t>(j) * n];
      double dot = 0, sum = 0;
      for (int i = 0; i < n; ++i) {
        dot += ref[i] * got[i];
        sum += got[i];
      }
      // An eigenvector is fixed only up to sign. Both vectors have unit length, so their dot
      // product is near 1 or -1 and tells whether the reference must be turned round.
      const double sign = dot < 0 ? -1 : 1;
      for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], sign * ref[i], 1e-10) << j;
      // The solver's own sign rule makes the components sum to a positive number. A sum this close
      // to 0 is passed over, as rounding could decide its sign.
      if (std::fabs(sum) >= 1.053671212772351e-8) {
        EXPECT_GT(sum, 0);
      }
    }
  }
  // The host must have noted no floating-point exception of these kinds in any of the solves
  // above. The loop relies on the kinds being consecutive numbers.
  for (int32_t kind = kFpOverflow; kind <= kFpInvalidOperation; ++kind)
    EXPECT_EQ(host_.fp_exception_notes().reports(kind), 0);
}

TEST_F(SymmetricEigenTest, RepeatedEigenvaluesGetACanonicalBasis) {
  // The identity of order 3 with every vector: unit vectors, positive.
  double identity[] = {1, 0, 1, 0, 0, 1};
  double values[3], vectors[9], work[30];
  ASSERT_EQ(symmetric_eigen(3, identity, values, 3, vectors, work), 0);
  for (double v : values) EXPECT_DOUBLE_EQ(v, 1);
  for (int j = 0; j < 3; ++j) {
    int ones = 0;
    for (int i = 0; i < 3; ++i) {
      // Any orthonormal basis would solve the identity, so this asks for more: entries exactly 0
      // or within 1e-14 of 1, with a single 1 in each vector. Which vector comes first is left
      // open.
      EXPECT_TRUE(vectors[3 * j + i] == 0 || std::fabs(vectors[3 * j + i] - 1) < 1e-14);
      ones += vectors[3 * j + i] > 0.5;
    }
    EXPECT_EQ(ones, 1);
  }
  // A diagonal matrix: descending values, unit vectors.
  double diagonal[] = {2, 0, 5, 0, 0, -1};
  ASSERT_EQ(symmetric_eigen(3, diagonal, values, 2, vectors, work), 0);
  EXPECT_DOUBLE_EQ(values[0], 5);
  EXPECT_DOUBLE_EQ(values[1], 2);
  EXPECT_DOUBLE_EQ(values[2], -1);
  // Vectors lie one after another, three entries each. The value 5 stands at position 1 of the
  // diagonal, so vectors[1] is 1; the value 2 stands at position 0, so the second vector has its 1
  // at vectors[3].
  EXPECT_NEAR(vectors[1], 1, 1e-15);
  EXPECT_NEAR(vectors[3], 1, 1e-15);
}

TEST_F(SymmetricEigenTest, OrderOneOnlyValuesAndBadArguments) {
  double a[] = {3.5};
  double value, vector, work[10];
  EXPECT_EQ(symmetric_eigen(1, a, &value, 1, &vector, work), 0);
  EXPECT_EQ(value, 3.5);
  EXPECT_EQ(vector, 1);
  double b[] = {2, 1, 2};
  double values[2];
  // With no vectors asked for, a null vector array is accepted. The matrix [[2, 1], [1, 2]] has
  // the eigenvalues 2 + 1 and 2 - 1.
  EXPECT_EQ(symmetric_eigen(2, b, values, 0, nullptr, work), 0);
  EXPECT_NEAR(values[0], 3, 1e-15);
  EXPECT_NEAR(values[1], 1, 1e-15);
  // Each call from here breaks one rule: order 0, more vectors than the order, a vector wanted
  // with nowhere to put it, and no matrix.
  EXPECT_EQ(symmetric_eigen(0, b, values, 0, nullptr, work), kEigenBadArguments);
  EXPECT_EQ(symmetric_eigen(2, b, values, 3, values, work), kEigenBadArguments);
  EXPECT_EQ(symmetric_eigen(2, b, values, 1, nullptr, work), kEigenBadArguments);
  EXPECT_EQ(symmetric_eigen(2, nullptr, values, 0, nullptr, work), kEigenBadArguments);
}

}  // namespace
