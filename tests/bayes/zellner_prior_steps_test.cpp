// The Zellner g-prior of the Gibbs road through whole steps of tolma: the
// chain starts at the posterior mode, which equals the maximum found here
// by Newton's method on the BRESLOW log partial likelihood written out in
// this test plus the prior's log density; each kept draw's LogPost is its
// LogLike plus that log density; and the draws of a random Tau follow its
// conjugate full conditional.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

using Vector = std::array<double, 3>;

// Lung's first 80 subjects (status 2 an event), with age and sex.
struct Data {
  std::vector<double> time, age, sex;
  std::vector<bool> event;
  double xtx[3] = {0, 0, 0};  // packed X'X over age and sex, uncentred
};

Data lung_subjects(size_t count) {
  const Table lung = read_table(test_data("lung.csv"));
  Data d;
  for (size_t i = 0; i < count; ++i) {
    d.time.push_back(lung.number(i, "time"));
    d.event.push_back(lung.number(i, "status") == 2);
    d.age.push_back(lung.number(i, "age"));
    d.sex.push_back(lung.number(i, "sex"));
    d.xtx[0] += d.age.back() * d.age.back();
    d.xtx[1] += d.sex.back() * d.age.back();
    d.xtx[2] += d.sex.back() * d.sex.back();
  }
  return d;
}

double quadratic(const Data& d, double b0, double b1) {
  return d.xtx[0] * b0 * b0 + 2 * d.xtx[1] * b0 * b1 + d.xtx[2] * b1 * b1;
}

// The BRESLOW log partial likelihood and its gradient: each event against
// everyone still at risk at its time, tied events included.
double partial_likelihood(const Data& d, double b0, double b1, double* g) {
  double l = 0;
  g[0] = g[1] = 0;
  for (size_t i = 0; i < d.time.size(); ++i) {
    if (!d.event[i]) continue;
    double s0 = 0, s_age = 0, s_sex = 0;
    for (size_t j = 0; j < d.time.size(); ++j) {
      if (d.time[j] < d.time[i]) continue;
      const double r = std::exp(b0 * d.age[j] + b1 * d.sex[j]);
      s0 += r;
      s_age += r * d.age[j];
      s_sex += r * d.sex[j];
    }
    l += b0 * d.age[i] + b1 * d.sex[i] - std::log(s0);
    g[0] += d.age[i] - s_age / s0;
    g[1] += d.sex[i] - s_sex / s0;
  }
  return l;
}

// The log posterior's gradient at (b, theta): theta = log Tau when Tau is
// random (shape a, inverse scale c; the Jacobian of the logarithm
// included), else Tau is fixed at g.
struct Prior {
  bool random;
  double g, a, c;
};

Vector gradient(const Data& d, const Prior& p, const Vector& x) {
  double g[2];
  partial_likelihood(d, x[0], x[1], g);
  const double tau = p.random ? std::exp(x[2]) : p.g;
  const double w0 = d.xtx[0] * x[0] + d.xtx[1] * x[1], w1 = d.xtx[1] * x[0] + d.xtx[2] * x[1];
  Vector out{g[0] - tau * w0, g[1] - tau * w1, 0};
  if (p.random) out[2] = p.a + 1 - (p.c + 0.5 * quadratic(d, x[0], x[1])) * tau;
  return out;
}

// Newton's method on the gradient, its Jacobian by central differences.
Vector posterior_mode(const Data& d, const Prior& p) {
  const int n = p.random ? 3 : 2;
  Vector x{0, 0, 0};
  for (int iteration = 0; iteration < 100; ++iteration) {
    const Vector g = gradient(d, p, x);
    double h[3][3];
    for (int j = 0; j < n; ++j) {
      const double step = 1e-6 * std::max(1.0, std::fabs(x[j]));
      Vector up = x, down = x;
      up[j] += step;
      down[j] -= step;
      const Vector gu = gradient(d, p, up), gd = gradient(d, p, down);
      for (int i = 0; i < n; ++i) h[i][j] = (gu[i] - gd[i]) / (2 * step);
    }
    // Solve h dx = -g by Gaussian elimination.
    double a[3][4];
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) a[i][j] = h[i][j];
      a[i][n] = -g[i];
    }
    for (int k = 0; k < n; ++k)
      for (int i = k + 1; i < n; ++i) {
        const double f = a[i][k] / a[k][k];
        for (int j = k; j <= n; ++j) a[i][j] -= f * a[k][j];
      }
    Vector dx{0, 0, 0};
    for (int i = n - 1; i >= 0; --i) {
      double s = a[i][n];
      for (int j = i + 1; j < n; ++j) s -= a[i][j] * dx[j];
      dx[i] = s / a[i][i];
    }
    double largest = 0;
    for (int i = 0; i < n; ++i) {
      x[i] += dx[i];
      largest = std::max(largest, std::fabs(dx[i]));
    }
    if (largest < 1e-14) break;
  }
  return x;
}

class ZellnerPriorStepTest : public ::testing::Test {
 protected:
  ZellnerPriorStepTest() {
    const Table lung = read_table(test_data("lung.csv"));
    std::string text = "time,status,age,sex\n";
    for (size_t i = 0; i < 80; ++i)
      text += lung.text(i, "time") + "," + lung.text(i, "status") + "," + lung.text(i, "age") + "," +
              lung.text(i, "sex") + "\n";
    folder_.write("first.csv", text);
  }
  TolmaRun zellner(const std::string& options) {
    return run_tolma_program(folder_, "proc tolma data=first; model time*status(1) = age sex; bayes " + options +
                                          " outpost=post; run;");
  }
  ScratchFolder folder_;
};

// Tolerance 1e-6 on the mode. LogPost: LogLike - Tau q / 2 + (k/2) log
// Tau for a fixed Tau, and LogLike - Tau q / 2 + log(Tau)(k/2 - 1 + a) -
// c Tau for a random one (k = 2 coefficients).
TEST_F(ZellnerPriorStepTest, ChainsStartAtThePosteriorModeAndCarryTheJointDensity) {
  const Data d = lung_subjects(80);
  struct Case {
    const char* options;
    Prior prior;
  };
  const Case cases[] = {
      {"coeffprior=zellner(g=0.01)", {false, 0.01, 0, 0}},
      {"coeffprior=zellner(gamma(shape=2 iscale=0.5))", {true, 0, 2, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const TolmaRun r = zellner(std::string("seed=6 nbi=20 nmc=200 ") + c.options);
    ASSERT_EQ(r.status, 0) << r.log;
    const Vector mode = posterior_mode(d, c.prior);
    const Table starts = r.table("InitialValues");
    EXPECT_NEAR(starts.number(0, "age"), mode[0], 1e-6);
    EXPECT_NEAR(starts.number(0, "sex"), mode[1], 1e-6);
    if (c.prior.random) {
      EXPECT_NEAR(starts.number(0, "Tau"), std::exp(mode[2]), 1e-6 * std::exp(mode[2]));
    }

    const Table post = read_table(folder_.file("POST.csv"));
    ASSERT_EQ(post.rows.size(), 200u);
    for (size_t i = 0; i < post.rows.size(); ++i) {
      const double q = quadratic(d, post.number(i, "age"), post.number(i, "sex"));
      const double tau = c.prior.random ? post.number(i, "Tau") : c.prior.g;
      ASSERT_GT(tau, 0);
      double expected = post.number(i, "LogLike") - 0.5 * tau * q;
      expected += c.prior.random ? std::log(tau) * (1 - 1 + c.prior.a) - c.prior.c * tau : std::log(tau);
      EXPECT_NEAR(post.number(i, "LogPost"), expected, 1e-9 * std::fabs(expected));
    }
  }
}

// Tau given the coefficients is Gamma(a + k/2, c + q/2): over the draws its
// mean equals the mean of (a + k/2) / (c + q/2) at the coefficients drawn
// with it, within four Monte Carlo standard errors (batch means).
TEST_F(ZellnerPriorStepTest, RandomTauFollowsItsConjugateFullConditional) {
  const Data d = lung_subjects(80);
  const TolmaRun r = zellner("seed=9 nbi=100 nmc=4000 coeffprior=zellner(gamma(shape=2 iscale=0.5))");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table post = read_table(folder_.file("POST.csv"));
  std::vector<double> difference;
  for (size_t i = 0; i < post.rows.size(); ++i) {
    const double q = quadratic(d, post.number(i, "age"), post.number(i, "sex"));
    difference.push_back(post.number(i, "Tau") - (2 + 1) / (0.5 + 0.5 * q));
  }
  const int batches = 40;
  const size_t size = difference.size() / batches;
  double mean = 0, batch_ss = 0;
  for (double v : difference) mean += v;
  mean /= difference.size();
  for (int b = 0; b < batches; ++b) {
    double m = 0;
    for (size_t i = b * size; i < (b + 1) * size; ++i) m += difference[i];
    batch_ss += (m / size - mean) * (m / size - mean);
  }
  EXPECT_NEAR(mean, 0, 4 * std::sqrt(batch_ss / (batches - 1) / batches));
}

}  // namespace
