// The gamma request against R's pgamma and dgamma on the log scale and its
// qgamma (values computed once and stored here).
#include "numeric/gamma_distribution_request.h"

#include <cmath>

#include <gtest/gtest.h>

#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

// Value-initialising the record matters: every field a test leaves alone starts at zero, and the
// refused quantile case below depends on a lower probability of 0 that nobody sets.
GammaDistributionRequest request(uint32_t flags, double x, double a) {
  GammaDistributionRequest r{};
  r.request_flags = flags;
  r.argument = x;
  r.shape = a;
  return r;
}

// Compares relative to the expected value. An expected zero, which includes the -0.0 entries of
// the table since -0.0 == 0, needs its own bound: the relative tolerance would shrink to nothing
// there and reject even a result of 1e-310.
void expect_relative(double got, double want, double tolerance) {
  if (want == 0) {
    EXPECT_LE(std::fabs(got), 1e-300);
  } else {
    // The expected logs are mostly negative, so the allowance takes their magnitude; a negative
    // one would fail every comparison.
    EXPECT_NEAR(got, want, tolerance * std::fabs(want));
  }
}

TEST(GammaDistributionRequest, LogTailsAndDensityMatchR) {
  struct Case {
    double x, a, log_p, log_q, log_density;
  };
  // pgamma(x, a, log.p = TRUE), pgamma(x, a, lower.tail = FALSE, log.p =
  // TRUE), dgamma(x, a, log = TRUE).
  const Case cases[] = {
      {3000, 0.5, -0.0, -3004.5757153240288, -3004.5755487267497},  // asymptotic expansion
      {1, 0.3, -0.088094702220630636, -2.4730668920496086, -2.0957979948180756},  // shape below 1
      {5, 3, -0.13313377966369802, -2.0822292679157206, -2.4742713556917444},
      {50, 100, -21.862679706410287, -3.2000653250971433e-10, -21.843927832188939},
      {2, 0.5, -0.046567912292390205, -3.0900371531220858, -2.9189385332046727},
      {150, 1.5, -9.9487583463274769e-65, -147.37058329054312, -147.37390011531664},
      {10000, 20, -0.0, -9864.3415155030489, -9864.3434171196532},
      {0.01, 4, -21.606733240204864, -4.1334718271176303e-10, -15.61727002719233},
      {1003000, 1000000, -0.0013626686575809045, -6.5989915106665524, -12.320709606021131},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.a);
    // Only the tails are requested, yet the log density is checked below as well: a tail request
    // has to fill all three results.
    GammaDistributionRequest r = request(kGammaLogTails, c.x, c.a);
    ASSERT_EQ(evaluate_gamma_distribution(&r), 0);
    expect_relative(r.log_lower_tail, c.log_p, 1e-13);
    expect_relative(r.log_upper_tail, c.log_q, 1e-13);
    expect_relative(r.log_density, c.log_density, 1e-13);
    // Shape and flags are inputs and must come back unchanged from the evaluation.
    EXPECT_EQ(r.shape, c.a);
    EXPECT_EQ(r.request_flags, kGammaLogTails);
    // The log density alone agrees with the one of the tails.
    GammaDistributionRequest d = request(kGammaLogDensity, c.x, c.a);
    ASSERT_EQ(evaluate_gamma_distribution(&d), 0);
    expect_relative(d.log_density, c.log_density, 1e-13);
  }
}

TEST(GammaDistributionRequest, QuadratureFallbackAgreesWithTheSeries) {
  for (const double a : {0.3, 3.0, 4.5}) {
    // The same point, x = 5, is computed twice: through the ordinary entry point and by calling
    // the quadrature directly, so the fallback is exercised whatever method the entry point picks.
    GammaDistributionRequest series = request(kGammaLogTails, 5, a);
    ASSERT_EQ(evaluate_gamma_distribution(&series), 0);
    GammaDistributionRequest quadrature = request(kGammaLogTails, 5, a);
    // The direct call gets its tolerance from the record, where it would otherwise be 0. The
    // agreement asked for below is looser, 1e-9 of the log tail.
    quadrature.request_tolerance = 1e-14;
    ASSERT_EQ(gamma_upper_tail_by_quadrature(&quadrature), 0);
    EXPECT_NEAR(quadrature.log_upper_tail, series.log_upper_tail, 1e-9 * std::fabs(series.log_upper_tail)) << a;
  }
}

TEST(GammaDistributionRequest, EdgesAndRefusals) {
  // At x = 0 the lower tail is 0 and the upper tail 1, so their logs are the most negative double
  // and 0. The status is still 0, although the density requested alongside comes back missing.
  GammaDistributionRequest zero = request(kGammaLogTails | kGammaLogDensity, 0, 2);
  ASSERT_EQ(evaluate_gamma_distribution(&zero), 0);
  EXPECT_EQ(zero.log_lower_tail, -kLargestDouble);
  EXPECT_EQ(zero.log_upper_tail, 0);
  EXPECT_TRUE(is_missing(zero.log_density));  // the density step: log 0
  GammaDistributionRequest zero_tails = request(kGammaLogTails, 0, 2);
  ASSERT_EQ(evaluate_gamma_distribution(&zero_tails), 0);
  EXPECT_EQ(zero_tails.log_density, -kLargestDouble);
  // None of these flag values is accepted: each gives status 1 even though x = 1 and shape 1 are
  // valid.
  for (uint32_t flags : {0u, 16u, 32u}) {
    GammaDistributionRequest r = request(flags, 1, 1);
    EXPECT_EQ(evaluate_gamma_distribution(&r), 1) << flags;
  }
  // A negative argument, and below it a shape as small as 1e-10, are refused with status 1 under a
  // valid flag.
  GammaDistributionRequest negative = request(kGammaLogTails, -1, 2);
  EXPECT_EQ(evaluate_gamma_distribution(&negative), 1);
  GammaDistributionRequest tiny_shape = request(kGammaLogTails, 1, 1e-10);
  EXPECT_EQ(evaluate_gamma_distribution(&tiny_shape), 1);
}

TEST(GammaDistributionRequest, Quantiles) {
  // qgamma(0.5, 1) = log 2 and qgamma(0.3, 7.5) by the secant.
  GammaDistributionRequest median = request(kGammaQuantileBySecant, 0, 1);
  // With shape 1 the distribution is exponential, so 1 - exp(-x) = 0.5 gives x = log 2. The
  // argument goes in as 0 and carries the quantile out.
  median.lower_probability = 0.5;
  ASSERT_EQ(evaluate_gamma_distribution(&median), 0);
  EXPECT_NEAR(median.argument, 0.69314718055994529, 1e-8 * 0.69314718055994529);
  GammaDistributionRequest third = request(kGammaQuantileBySecant, 0, 7.5);
  third.lower_probability = 0.3;
  ASSERT_EQ(evaluate_gamma_distribution(&third), 0);
  EXPECT_NEAR(third.argument, 5.8605844864724776, 1e-8 * 5.86);
  GammaDistributionRequest none = request(kGammaQuantileBySecant, 0, 1);
  EXPECT_EQ(evaluate_gamma_distribution(&none), 1);  // p = 0
  // Half the 95% chi-square point of one degree of freedom through the root
  // finder: qgamma(0.05, 0.5, lower.tail = FALSE).
  GammaDistributionRequest root = request(kGammaQuantileByRoot, 0, 0.5);
  // This mode is given the upper tail instead of the lower one. A chi-square variable with one
  // degree of freedom is twice a gamma variable of shape 0.5, so 3.8414588 / 2 = 1.9207294.
  root.upper_probability = 0.05;
  ASSERT_EQ(evaluate_gamma_distribution(&root), 0);
  EXPECT_NEAR(root.argument, 1.9207294103470629, 1e-7 * 1.92);
  GammaDistributionRequest bad = request(kGammaQuantileByRoot, 0, 0.5);
  // A probability above 1 is refused, and the argument, 0 on entry, must be overwritten with a
  // missing value so that it cannot pass for a quantile.
  bad.upper_probability = 1.5;
  EXPECT_EQ(evaluate_gamma_distribution(&bad), 1);
  EXPECT_TRUE(is_missing(bad.argument));
}

}  // namespace
