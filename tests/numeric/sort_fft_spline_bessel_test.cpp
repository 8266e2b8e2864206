// The self-contained tools: the tagged sort, the Fourier transform (against
// a direct O(n^2) sum), the B-spline basis (against the Cox-de Boor
// recursion written out from its definition) and K_(1/4) (against values
// computed to 30 digits with mpmath's besselk).
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/bessel_k_quarter.h"
#include "numeric/bspline_basis.h"
#include "numeric/fast_fourier_transform.h"
#include "numeric/sort_with_tags.h"

namespace {

TEST(SortWithTags, MovesTagsWithTheirValues) {
  double v[] = {3, 1, 2};
  uint64_t tags[] = {'a', 'b', 'c'};
  // The last two arguments are the first and last index, both taken in, so 0 and 2 cover all three
  // values. The tag 'b' stood beside 1 and must arrive at the front with it.
  EXPECT_EQ(sort_with_tags(v, tags, 0, 2), 0);
  EXPECT_EQ((std::vector<double>(v, v + 3)), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ((std::vector<uint64_t>(tags, tags + 3)), (std::vector<uint64_t>{'b', 'c', 'a'}));
  double one[] = {5, 4};
  // A range of one element, with no tag array, also returns 0. one[0] = 5 stays in front of 4
  // because index 0 lies outside the range 1..1.
  EXPECT_EQ(sort_with_tags(one, nullptr, 1, 1), 0);
  EXPECT_EQ(one[0], 5);
}

TEST(SortWithTags, SortsLongArraysWithManyTiesAndKeepsPairs) {
  std::mt19937_64 rng(7);
  for (int n : {9, 100, 100000}) {
    std::vector<double> v(n);
    std::vector<uint64_t> tags(n);
    for (int i = 0; i < n; ++i) {
      v[i] = static_cast<double>(rng() % 50);  // many ties
      // The tag carries its own value: i stays below 1000003, so dividing by 1000003 gives v[i]
      // back, while i keeps the tags of equal values distinct. For v = 49 and i = 7 the tag is
      // 49000154, and the division gives 49. The order among ties is not checked.
      tags[i] = static_cast<uint64_t>(v[i]) * 1000003 + i;
    }
    ASSERT_EQ(sort_with_tags(v.data(), tags.data(), 0, n - 1), 0);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(static_cast<double>(tags[i] / 1000003), v[i]);
  }
}

// X_k = sum_j x_j e^(+2 pi i j k / n) summed directly.
void direct_transform(const std::vector<double>& x, std::vector<double>& re, std::vector<double>& im) {
  const size_t n = x.size();
  re.assign(n, 0);
  im.assign(n, 0);
  for (size_t k = 0; k < n; ++k)
    for (size_t j = 0; j < n; ++j) {
      // Reducing j * k modulo n first keeps the angle within one turn, so cos and sin lose no
      // digits to a large argument. With n = 1024 and j = k = 1000 the product 1000000 becomes
      // 576.
      const double angle = 2 * M_PI * static_cast<double>((j * k) % n) / n;
      re[k] += x[j] * std::cos(angle);
      im[k] += x[j] * std::sin(angle);
    }
}

TEST(FastFourierTransform, KnownTransforms) {
  double ones[] = {1, 1, 1, 1};
  double im[4];
  ASSERT_EQ(fft_mixed_radix(ones, im, 4, 1), 0);
  // For n = 4 the first three entries are the real parts of X_0 to X_2 and the last is the
  // imaginary part of X_1, so only the first, the sum of the ones, is not 0.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ones[k], k == 0 ? 4 : 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(im[k], 0);
  double impulse[] = {1, 0, 0, 0, 0};
  double im5[5];
  ASSERT_EQ(fft_mixed_radix(impulse, im5, 5, 1), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(impulse[k], 1);
  double tiny[1] = {1};
  // Length 1 is answered with 1, where the longer transforms above return 0.
  EXPECT_EQ(fft_mixed_radix(tiny, im, 1, 1), 1);
}

// Lengths with large prime factors (58 = 2 x 29, 97 prime) transform too.
TEST(FastFourierTransform, MatchesDirectSumInPackedOrderAndRoundTrips) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> normal;
  for (int n : {2, 7, 58, 97, 200, 1024}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n);
    for (double& v : x) v = normal(rng);
    std::vector<double> re_ref, im_ref;
    direct_transform(x, re_ref, im_ref);
    std::vector<double> re = x, im(n);
    ASSERT_EQ(fft_mixed_radix(re.data(), im.data(), n, 1), 0);
    const int h = n / 2;
    // The allowed error grows with the square root of the length: for n = 1024 the scale is 32 x 8
    // = 256 and the bound 2.56e-11.
    const double scale = std::sqrt(static_cast<double>(n)) * 8;
    for (int k = 0; k <= h; ++k) {
      EXPECT_NEAR(re[k], re_ref[k], 1e-13 * scale);
      EXPECT_NEAR(im[k], im_ref[k], 1e-13 * scale);
    }
    // Past the real parts, re holds the imaginary parts again. For n = 7, h is 3 and re[4..6] are
    // those of X_1 to X_3; for n = 58, re[30..57] are those of X_1 to X_28, as X_29 has none.
    for (int j = 1; j < n - h; ++j) EXPECT_NEAR(re[h + j], im_ref[j], 1e-13 * scale);
    // Inverse from the spectrum: x_j = (1/n) sum_k X_k e^(-2 pi i j k / n).
    for (int j = 0; j < n; ++j) {
      double sum = re[0];
      for (int k = 1; k < n; ++k) {
        // Real input makes X_(n-k) the conjugate of X_k, so the upper half is read from the lower:
        // for n = 7 and k = 5, from re[2] and -im[2]. For even n the middle k = h takes -im[h],
        // which is 0 up to rounding.
        const double xr = k <= h ? re[k] : re[n - k];
        const double xi = k < n - h ? (k <= h ? im[k] : 0) : -im[n - k];
        const double angle = -2 * M_PI * static_cast<double>((static_cast<int64_t>(j) * k) % n) / n;
        sum += xr * std::cos(angle) - xi * std::sin(angle);
      }
      EXPECT_NEAR(sum / n, x[j], 1e-13 * 8);
    }
  }
}

TEST(FastFourierTransform, NegativeIsnConjugates) {
  std::vector<double> x = {0.3, -1.2, 2.5, 0.7, -0.4, 1.1};
  std::vector<double> a = x, b = x, ia(6), ib(6);
  ASSERT_EQ(fft_mixed_radix(a.data(), ia.data(), 6, 1), 0);
  ASSERT_EQ(fft_mixed_radix(b.data(), ib.data(), 6, -1), 0);
  // Only k up to 6 / 2 is compared, since a[4] and a[5] hold imaginary parts, which change sign.
  for (int k = 0; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(a[k], b[k]);
    EXPECT_DOUBLE_EQ(ia[k], -ib[k]);
  }
}

// B_(i,0) = [t_i <= x < t_(i+1)], B_(i,k) = (x - t_i)/(t_(i+k) - t_i) B_(i,k-1)
// + (t_(i+k+1) - x)/(t_(i+k+1) - t_(i+1)) B_(i+1,k-1), 0/0 taken as 0.
double cox_de_boor(const std::vector<double>& t, int i, int k, double x) {
  // An interval is closed on the left and open on the right, so a repeated knot gives an empty
  // one. At the last knot the result is 0, so points compared with this function must lie below
  // it. The knots are read up to t[i + k + 1].
  if (k == 0) return t[i] <= x && x < t[i + 1] ? 1.0 : 0.0;
  double left = 0, right = 0;
  if (t[i + k] != t[i]) left = (x - t[i]) / (t[i + k] - t[i]) * cox_de_boor(t, i, k - 1, x);
  if (t[i + k + 1] != t[i + 1]) right = (t[i + k + 1] - x) / (t[i + k + 1] - t[i + 1]) * cox_de_boor(t, i + 1, k - 1, x);
  return left + right;
}

TEST(BsplineBasis, MatchesCoxDeBoorAndSumsToOne) {
  // Cubic with repeated boundary knots and an interior knot of multiplicity 2.
  const std::vector<double> t = {0, 0, 0, 0, 1, 2, 2, 3.5, 4, 4, 4, 4};
  const int d = 3;
  const int m = static_cast<int>(t.size());
  double out[4], wr[3], wl[3];
  for (double x : {0.0, 0.3, 1.0, 1.7, 2.0, 2.2, 3.9}) {
    SCOPED_TRACE(x);
    BsplineCursor cursor{d};
    ASSERT_EQ(bspline_basis(x, d, m, &cursor, t.data(), out, wr, wl), 0);
    EXPECT_NEAR(out[0] + out[1] + out[2] + out[3], 1.0, 1e-15);
    // The d + 1 values belong to consecutive functions ending at interval - 1, with t[interval -
    // 1] <= x < t[interval]. At x = 2.2 the interval is 7, from knot 2 to 3.5, and out holds
    // functions 3 to 6.
    for (int r = 0; r <= d; ++r) EXPECT_NEAR(out[r], cox_de_boor(t, cursor.interval - d + r - 1, d, x), 1e-15);
  }
}

TEST(BsplineBasis, DegreeZeroAndPointsOutsideTheKnots) {
  const std::vector<double> t = {0, 1, 2, 3};
  double out[1];
  BsplineCursor cursor{0};
  EXPECT_EQ(bspline_basis(1.5, 0, 4, &cursor, t.data(), out, nullptr, nullptr), 0);
  EXPECT_EQ(out[0], 1);
  const std::vector<double> cubic = {0, 0, 0, 0, 2, 4, 4, 4, 4};
  double values[4], wr[3], wl[3], inside[4];
  BsplineCursor above{3};
  EXPECT_EQ(bspline_basis(9.0, 3, 9, &above, cubic.data(), values, wr, wl), 1);
  BsplineCursor at_end{3};
  bspline_basis(4.0, 3, 9, &at_end, cubic.data(), inside, wr, wl);
  // Above the range the point is taken at the last knot, so 9.0 must give exactly the values of
  // 4.0, with 1 returned to tell it.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(values[r], inside[r]);
  // Below the range the point is taken at t[d - 1] on the interval the
  // cursor stands at.
  const std::vector<double> plain = {0, 1, 2, 3, 4, 5, 6, 7};
  BsplineCursor below{3};
  EXPECT_EQ(bspline_basis(-1.0, 3, 8, &below, plain.data(), values, wr, wl), -1);
  EXPECT_NEAR(values[0] + values[1] + values[2] + values[3], 1.0, 1e-15);
  // With the interval at 3, r = 0 would mean function -1, which needs a knot before t[0], so the
  // loop starts at 1. At 2.0 functions 0, 1 and 2 are 2/3, 1/6 and 0; the sum check above covers
  // the remaining 1/6.
  for (int r = 1; r < 4; ++r) EXPECT_NEAR(values[r], cox_de_boor(plain, below.interval - 3 + r - 1, 3, 2.0), 1e-15);
}

TEST(BesselKQuarter, MatchesHighPrecisionValues) {
  struct Case {
    double x, k;
  };
  // mpmath besselk(0.25, x) with 30 digits.
  const Case cases[] = {{1e-8, 215.559445983846900640079380249},
                        {0.001, 11.7564762719344585777961586723},
                        {0.1, 2.68515687187605919675591063928},
                        {1, 0.43073977444858552465694688454},
                        {1.9999, 0.115392510308944673633497565768},
                        {2, 0.115378276840856756970831408595},
                        {3, 0.0350570560894131339832598663785},
                        {5, 0.00371230273203184063834590797684},
                        {30, 2.13466418330903548380233982663e-14},
                        {700, 4.66998475981336612025895325485e-306}};
  // The bound is relative because the values run from about 216 down to 4.7e-306, where a fixed
  // bound would accept 0.
  for (const Case& c : cases) EXPECT_NEAR(cvm_bessel_term(c.x), c.k, 1e-13 * c.k) << c.x;
  // K is positive wherever it is defined on the real line, so -1 cannot be mistaken for a value.
  EXPECT_EQ(cvm_bessel_term(0), -1);
  EXPECT_EQ(cvm_bessel_term(-2), -1);
  EXPECT_EQ(cvm_bessel_term(NAN), -1);
}

}  // namespace
