// The sampler callbacks of the Bayesian frailty analysis against the
// densities they stand for, written here from their definitions: the
// frailties' term is the log density of w = log u, u ~ Gamma(1/theta,
// scale theta) (a gamma density of e^w times its Jacobian e^w), or of
// w ~ N(0, theta); the dispersion priors the log densities of theta; all
// up to constants that do not depend on the parameters. The log joint is
// the likelihood plus those terms less the coefficient prior's penalty,
// it writes l + f after theta, and theta's log conditional reads the
// state vector, not its argument. The conjugate draw of theta has the mean
// of its inverse-gamma conditional.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bayes/models/frailty/frailty_analysis.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/random_effect_settings.h"

namespace {

constexpr double kLogLikelihood = -12.5;

int32_t fixed_loglik(ProcedureState*, double*, double* value, double*, double*) {
  *value = kLogLikelihood;
  return 0;
}

double log_gamma_density(double x, double shape, double scale) {
  return (shape - 1) * std::log(x) - x / scale - shape * std::log(scale) - std::lgamma(shape);
}
double log_normal_density(double x, double variance) {
  return -0.5 * std::log(2 * M_PI * variance) - x * x / (2 * variance);
}

struct Model {
  RandomEffectSpec random{};
  BayesSettings bayes{};
  DispersionPriorSpec prior{};
  ProcedureState state{};
  SamplerControl control{};
  std::vector<double> x;  // beta (2), w (3), theta, the slot after it

  Model(int32_t distribution, int32_t prior_kind, double a, double b) {
    random.distribution = distribution;
    random.fixed_count = 2;
    random.frailty_count = 3;
    prior = DispersionPriorSpec{prior_kind, a, b};
    bayes.dispersion_prior = &prior;
    state.settings.random_spec = &random;
    state.settings.bayes = &bayes;
    state.fit.loglik_random_bayes = &fixed_loglik;
    control.procedure_state = &state;
    x = {0.3, -0.7, 0.4, -1.1, 0.25, 0.8, 0.0};
    control.state = x.data();
  }
};

// The frailties' term and the dispersion prior's, up to a constant, for
// every distribution and prior, at two variances.
TEST(FrailtyCallbacksTest, TermsAreTheDensitiesUpToConstants) {
  struct Case {
    int32_t distribution;
    int32_t kind;
    double a, b;
  };
  const Case cases[] = {{kFrailtyGamma, kDispersionImproper, 0, 0},
                        {kFrailtyLognormal, kDispersionIgamma, 2.5, 0.7},
                        {kFrailtyLognormal, kDispersionGamma, 1.5, 2.0}};
  const double w[] = {0.4, -1.1, 0.25};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distribution * 10 + c.kind);
    Model m(c.distribution, c.kind, c.a, c.b);
    auto reference = [&](double theta) {
      double f = 0;
      for (double v : w)
        f += c.distribution == kFrailtyGamma ? log_gamma_density(std::exp(v), 1 / theta, theta) + v
                                             : log_normal_density(v, theta);
      double d = -std::log(theta);
      if (c.kind == kDispersionIgamma) d = -(c.a + 1) * std::log(theta) - c.b / theta;
      if (c.kind == kDispersionGamma) d = (c.a - 1) * std::log(theta) - c.b * theta;
      return f + d;
    };
    auto ours = [&](double theta) {
      return frailty_log_density(c.distribution, w, 3, theta) + dispersion_prior_log_density(&m.prior, theta);
    };
    // The difference at two variances cancels the constants.
    EXPECT_NEAR(ours(0.8) - ours(2.3), reference(0.8) - reference(2.3), 1e-12);
    // The log conditional of theta reads the state vector.
    m.x[5] = 0.8;
    double unread[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_NEAR(evaluate_gamma_dispersion_logcond(unread, &m.control), ours(0.8), 1e-15);
  }
}

TEST(FrailtyCallbacksTest, LogJointAddsTheTermsAndKeepsTheLikelihoodPart) {
  Model m(kFrailtyLognormal, kDispersionImproper, 0, 0);
  const double theta = m.x[5];
  const double f = frailty_log_density(kFrailtyLognormal, m.x.data() + 2, 3, theta);
  // Uniform prior, improper dispersion prior: l + f - ln theta.
  EXPECT_NEAR(evaluate_frailty_log_joint(m.x.data(), &m.control), kLogLikelihood + f - std::log(theta), 1e-13);
  EXPECT_NEAR(m.x[6], kLogLikelihood + f, 1e-13);
  // A normal prior of one precision takes 0.5 P sum b^2.
  m.bayes.coeff_prior.form = kFormCommonPrecision;
  m.bayes.coeff_prior.precision = 4;
  const double penalty = 0.5 * 4 * (0.3 * 0.3 + 0.7 * 0.7);
  EXPECT_NEAR(evaluate_frailty_log_joint(m.x.data(), &m.control), kLogLikelihood + f - penalty - std::log(theta),
              1e-13);
  // A variance that is not positive has no density.
  m.x[5] = -0.5;
  EXPECT_FALSE(std::isfinite(evaluate_frailty_log_joint(m.x.data(), &m.control)));
}

// theta | w ~ IG(q/2 + a, sum w^2 / 2 + b): the draws' mean is the
// rate over the shape less one.
TEST(FrailtyCallbacksTest, ConjugateDrawHasItsConditionalsMean) {
  struct Variates {
    VariateService ops;
    std::mt19937_64 engine{5};
  } variates;
  variates.ops.gamma = [](VariateService* s, double shape) {
    std::gamma_distribution<double> gamma(shape, 1.0);
    return gamma(reinterpret_cast<Variates*>(s)->engine);
  };
  Model m(kFrailtyLognormal, kDispersionIgamma, 3.0, 0.5);
  m.control.variates = &variates.ops;
  const double shape = 1.5 + 3.0, rate = 0.5 * (0.16 + 1.21 + 0.0625) + 0.5;
  double sum = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    double out = 0;
    EXPECT_EQ(draw_lognormal_dispersion(&out, &m.control), 0.0);
    sum += out;
  }
  const double mean = rate / (shape - 1), sd = mean / std::sqrt(shape - 2);
  EXPECT_NEAR(sum / n, mean, 4 * sd / std::sqrt(n));
}

}  // namespace
