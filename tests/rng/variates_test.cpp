// Variates from a stream: the order of normal deviates across single and
// buffered calls, the gamma shapes at the ends of each method, degenerate
// seeds and keys that must not stall the normal sampler, and the
// distributions of normal and gamma variates at fixed seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/number_routines.h"
#include "rng/random_stream.h"
#include "rng_host.h"

namespace {

class VariatesTest : public RngHostTest {
 protected:
  RandomStream* stream_on(const std::string& method, uint64_t seed) {
    set_option("OSENV.QAX_RNG_METHOD", method);
    return create_random_stream(seed);
  }

  // Counts the uniforms a call takes by comparing with a twin stream.
  static int uniforms_used(RandomStream* used, RandomStream* twin) {
    const double next = uniform_fill(used);
    for (int n = 0; n < 100; ++n)
      if (uniform_fill(twin) == next) return n;
    return -1;
  }
};

TEST_F(VariatesTest, NormalDeviatesKeepTheirOrderAcrossSingleAndBufferedCalls) {
  RandomStream* a = create_random_stream(4242);
  double buffer[3];
  a->buffer = buffer;
  a->count = 3;
  EXPECT_EQ(normal_variates(a), 0.0);
  a->buffer = nullptr;
  const double fourth = normal_variates(a);

  RandomStream* b = create_random_stream(4242);
  for (double expected : buffer) EXPECT_EQ(normal_variates(b), expected);
  EXPECT_EQ(normal_variates(b), fourth);
}

TEST_F(VariatesTest, UniformFillWritesCountValuesAndNothingForZero) {
  RandomStream* a = create_random_stream(99);
  RandomStream* b = create_random_stream(99);
  double buffer[4] = {-1, -1, -1, -1};
  a->buffer = buffer;
  a->count = 0;
  EXPECT_EQ(uniform_fill(a), 0.0);
  EXPECT_EQ(buffer[0], -1.0);
  a->count = 3;
  uniform_fill(a);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer[i], uniform_fill(b));
  EXPECT_EQ(buffer[3], -1.0);
  a->count = 0;
  normal_variates(a);
  EXPECT_EQ(buffer[3], -1.0);
}

TEST_F(VariatesTest, GammaShapesOneAndZeroAndInvalidShapes) {
  RandomStream* a = create_random_stream(321);
  RandomStream* b = create_random_stream(321);
  EXPECT_EQ(gamma_variate(1.0, a), -std::log(uniform_fill(b)));
  EXPECT_EQ(gamma_variate(0.0, a), 0.0);
  EXPECT_EQ(uniforms_used(a, b), 0);
  const uint64_t missing = kMissingD1Bits;
  for (double shape : {-0.5, std::nan(""), HUGE_VAL})
    EXPECT_EQ(std::bit_cast<uint64_t>(gamma_variate(shape, a)), missing);
}

TEST_F(VariatesTest, GammaConstantsAreComputedOncePerShapeAndAfterEachSeeding) {
  RandomStream* stream = create_random_stream(5);
  EXPECT_EQ(stream->gamma.gamma_shape, -std::numbers::pi);
  gamma_variate(2.5, stream);
  EXPECT_EQ(stream->gamma.gamma_shape, 2.5);
  EXPECT_DOUBLE_EQ(stream->gamma.gamma_c1, 0.5);
  EXPECT_DOUBLE_EQ(stream->gamma.gamma_c3, 4.5);
  EXPECT_EQ(stream->gamma.gamma_whole, 2);
  reseed_stream(stream);
  EXPECT_EQ(stream->gamma.gamma_shape, -std::numbers::pi);
  gamma_variate(0.25, stream);
  EXPECT_DOUBLE_EQ(stream->gamma.gamma_fraction_inverse, 4.0);
  EXPECT_DOUBLE_EQ(stream->gamma.gamma_split, 0.5 / (0.606530659712633 * 0.25 + 0.5));
}

// Degenerate starts that would repeat one value for ever: a RANUNI seed that
// is a multiple of 2^31 - 1, the subtract-key families with their default key
// 0, and byte seeds of zeros for families where zero is a fixed point.
TEST_F(VariatesTest, DegenerateSeedsAndKeysStillGiveVaryingDeviates) {
  struct Case {
    const char* method;
    uint64_t seed;
  };
  const Case cases[] = {{"RANUNI", 2147483647}, {"RANUNI", 4294967294}, {"SUBKEY32", 1}, {"SUBKEY64", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    RandomStream* stream = stream_on(c.method, c.seed);
    std::vector<double> values;
    for (int i = 0; i < 20; ++i) values.push_back(normal_variates(stream));
    std::sort(values.begin(), values.end());
    EXPECT_GT(std::unique(values.begin(), values.end()) - values.begin(), 15);
  }
  const unsigned char zeros[16] = {};
  for (const char* method : {"XOR64", "XOR128", "XOR1024", "MH3", "MT32", "MT64"}) {
    SCOPED_TRACE(method);
    RandomStream* stream = stream_on(method, 1);
    stream->descriptor->seed_from_bytes(stream->state, zeros, sizeof zeros, 0);
    std::vector<double> values;
    for (int i = 0; i < 20; ++i) values.push_back(normal_variates(stream));
    std::sort(values.begin(), values.end());
    // The repaired state starts sparse, so only a varying sequence is asked of it.
    EXPECT_GT(std::unique(values.begin(), values.end()) - values.begin(), 1);
  }
}

// Distribution checks. Each stream has a fixed seed, so these tests give the
// same answer on every run; the tolerances are those a sound generator meets
// with overwhelming probability for n = 100,000 draws: sample moments within
// 5 standard errors of their exact values, and the Kolmogorov-Smirnov
// distance below its 0.001 critical value 1.949 / sqrt(n).
constexpr int kDraws = 100000;
constexpr double kKsCritical = 1.949;

double normal_cdf_exact(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The regularised lower incomplete gamma P(a, x) by its power series
// x^a e^-x sum x^n / Gamma(a + n + 1), for the moderate x of these checks.
double gamma_cdf_exact(double a, double x) {
  if (x <= 0) return 0;
  double term = 1 / a;
  double sum = term;
  for (int n = 1; n < 1000 && term > sum * 1e-17; ++n) {
    term *= x / (a + n);
    sum += term;
  }
  return std::exp(a * std::log(x) - x - std::lgamma(a)) * sum;
}

template <class Cdf>
double ks_distance(std::vector<double> values, Cdf cdf) {
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  double d = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double f = cdf(values[i]);
    d = std::max({d, (i + 1) / n - f, f - i / n});
  }
  return d;
}

struct Moments {
  double mean = 0, variance = 0, skewness = 0, kurtosis = 0;
};

Moments moments(const std::vector<double>& x) {
  Moments m;
  const double n = static_cast<double>(x.size());
  for (double v : x) m.mean += v / n;
  double m2 = 0, m3 = 0, m4 = 0;
  for (double v : x) {
    const double d = v - m.mean;
    m2 += d * d / n;
    m3 += d * d * d / n;
    m4 += d * d * d * d / n;
  }
  m.variance = m2;
  m.skewness = m3 / std::pow(m2, 1.5);
  m.kurtosis = m4 / (m2 * m2);
  return m;
}

TEST_F(VariatesTest, NormalDeviatesHaveStandardNormalMomentsAndDistribution) {
  for (const char* method : {"MTHYBRID", "MT64", "FRY2X32", "XOR128", "RANUNI"}) {
    SCOPED_TRACE(method);
    RandomStream* stream = stream_on(method, 20240611);
    std::vector<double> x(kDraws);
    stream->buffer = x.data();
    stream->count = kDraws;
    normal_variates(stream);
    const Moments m = moments(x);
    const double n = kDraws;
    EXPECT_NEAR(m.mean, 0, 5 / std::sqrt(n));
    EXPECT_NEAR(m.variance, 1, 5 * std::sqrt(2 / n));
    EXPECT_NEAR(m.skewness, 0, 5 * std::sqrt(6 / n));
    EXPECT_NEAR(m.kurtosis, 3, 5 * std::sqrt(24 / n));
    EXPECT_LT(ks_distance(x, normal_cdf_exact), kKsCritical / std::sqrt(n));
  }
}

TEST_F(VariatesTest, GammaVariatesHaveGammaMomentsAndDistribution) {
  // Shapes on both methods: the envelope for a <= 1 (with and without a
  // whole part) and the logistic rejection for a > 1.
  for (double a : {0.25, 0.5, 1.0, 1.5, 2.5, 7.0}) {
    SCOPED_TRACE(a);
    RandomStream* stream = create_random_stream(1000 + static_cast<uint64_t>(10 * a));
    std::vector<double> x(kDraws);
    for (double& v : x) v = gamma_variate(a, stream);
    const Moments m = moments(x);
    const double n = kDraws;
    // Gamma(a): mean a, variance a, and the variance of the sample variance
    // (mu4 - sigma^4) / n with mu4 = 3a^2 + 6a.
    EXPECT_NEAR(m.mean, a, 5 * std::sqrt(a / n));
    EXPECT_NEAR(m.variance, a, 5 * std::sqrt((2 * a * a + 6 * a) / n));
    EXPECT_GT(*std::min_element(x.begin(), x.end()), 0.0);
    EXPECT_LT(ks_distance(x, [a](double v) { return gamma_cdf_exact(a, v); }), kKsCritical / std::sqrt(n));
  }
}

TEST(GammaCdfCheck, SeriesMatchesClosedForms) {
  // P(1, x) = 1 - e^-x; P(0.5, x) = erf(sqrt x); P(2, x) = 1 - e^-x (1 + x).
  EXPECT_NEAR(gamma_cdf_exact(1, 0.7), 1 - std::exp(-0.7), 1e-14);
  EXPECT_NEAR(gamma_cdf_exact(0.5, 2.3), std::erf(std::sqrt(2.3)), 1e-14);
  EXPECT_NEAR(gamma_cdf_exact(2, 3.1), 1 - std::exp(-3.1) * 4.1, 1e-14);
}

}  // namespace
