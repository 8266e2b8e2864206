// The polar method's logarithm against the long double logarithm of the C
// library, an independent and wider computation: within one ulp of the
// true value over the range of s that kept pairs give (2^-106 to just
// below 1), at the ends of the reduction's interval and at exact powers of
// two, where the result is k ln 2 alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "rng/polar_normals.h"

namespace {

// The error of `value` in ulps of the double nearest the true logarithm.
double ulps_from_true(double value, double x) {
  const long double truth = std::log(static_cast<long double>(x));
  const double nearest = static_cast<double>(truth);
  const double ulp = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
  return static_cast<double>((static_cast<long double>(value) - truth) / ulp);
}

TEST(PolarLogTest, IsWithinAnUlpOverTheRangeOfKeptPairs) {
  std::mt19937_64 generator(20261221);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  double worst = 0;
  for (int i = 0; i < 2000000; ++i) {
    // s of a pair, scaled down by up to 2^-106 for every third draw.
    const double d1 = 2 * uniform(generator) - 1, d2 = 2 * uniform(generator) - 1;
    double s = d1 * d1 + d2 * d2;
    if (s >= 1 || s == 0) continue;
    if (i % 3 == 0) s = std::ldexp(s, -(i % 107));
    worst = std::max(worst, std::fabs(ulps_from_true(polar_log(s), s)));
  }
  EXPECT_LT(worst, 1.0);
}

TEST(PolarLogTest, EndsOfTheReductionAndPowersOfTwo) {
  const double half_root_two = std::sqrt(0.5);
  for (double x : {half_root_two, std::nextafter(half_root_two, 0.0), std::nextafter(half_root_two, 1.0),
                   std::nextafter(1.0, 0.0), 0x1.0p-106, 0x1.fffffffffffffp-1, 0.75, 1e-300}) {
    SCOPED_TRACE(x);
    EXPECT_LT(std::fabs(ulps_from_true(polar_log(x), x)), 1.0);
  }
  for (int k = -106; k <= 0; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(polar_log(std::ldexp(1.0, k)), static_cast<double>(k * std::log(2.0L)));
  }
}

}  // namespace
