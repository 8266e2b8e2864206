// The gradient that the posterior-mode search of the Zellner prior hands
// the optimizer for the piecewise-exponential model, against central
// differences of the log posterior it minimises, on the records that the
// data preparation writes for the BY group: (start, stop] input and
// ENTRYTIME= input, whose exposures are each record's time at risk in each
// interval, on the log-hazard and the hazard scale, with a fixed and a
// random Tau, and time-only input beside them. The point searches one of
// the two coefficients (the other stays 0, as for a coefficient the fit
// did not estimate) and both. Differences of step h = 1e-6 max(1, |x|)
// have a truncation error of order h^2 times the third derivatives, well
// inside the tolerance of 1e-6 relative to the largest slope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bayes/models/postmode/posterior_mode.h"
#include "bridge_objects.h"
#include "frontend/ground/bayes_settings.h"
#include "likelihood/interval_hazard_likelihood.h"
#include "optimizer_records.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

// Twelve subjects, some entering late (one at an interval's start), with
// ties at 9 and a censoring at an event time.
constexpr char kData[] =
    "start,stop,status,x1,x2\n"
    "0,5,1,0.5,1\n2,9,1,1.2,0\n0,9,1,-0.3,1\n1,14,0,2.0,0\n0,3,1,0.1,1\n4,11,1,0.7,0\n"
    "6,17,0,-1.0,1\n0,1,1,0.4,0\n3,7,1,0.3,0\n0,9,0,0.9,1\n5,20,1,1.5,1\n0,12,1,-0.5,0\n";

struct GradientCase {
  const char* model;  // the response, then the MODEL options
  const char* scale;
  const char* prior;
  bool random_tau;
};

const GradientCase kCases[] = {
    {"(start, stop)*status(0) = x1 x2", "loghazard", "zellner(g=0.2)", false},
    {"(start, stop)*status(0) = x1 x2", "hazard", "zellner(gamma(shape=2 iscale=0.5))", true},
    {"stop*status(0) = x1 x2 / entrytime=start", "loghazard", "zellner(g=0.2)", false},
    {"stop*status(0) = x1 x2", "loghazard", "zellner(g=0.2)", false},
};

// The handle's records that the callbacks read: the point, the gradient
// and the objective.
struct ModeProblem {
  explicit ModeProblem(ProcedureState* state, int32_t n) : point(n), gradient(n) {
    problem.size = n;
    problem.gradient = gradient.data();
    problem.user_pointer = state;
    iteration.point = point.data();
    results.problem = &problem;
    results.iteration = &iteration;
    handle.results = &results;
  }
  double objective() {
    EXPECT_EQ(evaluate_mode_objective(&handle), 0);
    return problem.objective;
  }
  std::vector<double> slopes() {
    EXPECT_EQ(evaluate_mode_gradient(&handle), 0);
    return gradient;
  }

  std::vector<double> point, gradient;
  OptimizerProblemRecord problem{};
  OptimizerIterationRecord iteration{};
  OptimizerResults results{};
  OptimizerHandle handle{};
};

class PiecewiseModeGradientTest : public RiskSetFixture {};

TEST_F(PiecewiseModeGradientTest, GradientIsTheSlopeOfTheLogPosterior) {
  write_data("late", kData);
  for (const GradientCase& c : kCases) {
    const std::string program = std::string("tolma data=late; model ") + c.model + "; bayes piecewise=" + c.scale +
                                "(n=3) coeffprior=" + c.prior + ";";
    SCOPED_TRACE(program);
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      BayesSettings* bayes = state.settings.bayes;
      ASSERT_NE(bayes->zellner, nullptr);
      const int32_t k = bayes->interval_count, p = state.data.param_count;
      ASSERT_EQ(k, 3);
      ASSERT_EQ(p, 2);
      const bool log_scale = std::string(c.scale) == "loghazard";
      // What the analysis sets before its search.
      std::vector<double> subset_point(2 * (k + p) + 1), work(p);
      bayes->subset_point = subset_point.data();
      bayes->zellner->work = work.data();
      bayes->zellner->tau = bayes->zellner->g;
      state.fit.loglik_subset = &evaluate_piecewise_subset;
      ParameterSubset subset{};
      state.fit.parameter_subset = &subset;
      for (const std::vector<int32_t>& searched : {std::vector<int32_t>{1}, std::vector<int32_t>{0, 1}}) {
        std::vector<int32_t> indices = searched;
        subset.count = static_cast<int32_t>(indices.size());
        subset.indices = indices.data();
        const int32_t m = subset.count;
        // X'X over the searched coefficients, as the search restricts it.
        double* full = bayes->zellner->xtx;
        std::vector<double> restricted(m * (m + 1) / 2);
        for (int32_t i = 0; i < m; ++i)
          for (int32_t l = 0; l <= i; ++l) {
            const int32_t a = std::max(indices[i], indices[l]), b = std::min(indices[i], indices[l]);
            restricted[i * (i + 1) / 2 + l] = full[a * (a + 1) / 2 + b];
          }
        bayes->zellner->xtx = restricted.data();
        const int32_t n = k + m + (c.random_tau ? 1 : 0);
        ModeProblem mode(&state, n);
        const double hazards[3] = {0.04, 0.07, 0.02}, coefficients[2] = {0.3, -0.6};
        for (int32_t j = 0; j < k; ++j) mode.point[j] = log_scale ? std::log(hazards[j]) : hazards[j];
        for (int32_t i = 0; i < m; ++i) mode.point[k + i] = coefficients[indices[i]];
        if (c.random_tau) mode.point[n - 1] = std::log(0.8);
        const std::vector<double> slopes = mode.slopes();
        double largest = 0;
        for (double g : slopes) largest = std::max(largest, std::fabs(g));
        ASSERT_GT(largest, 0);
        const std::vector<double> at = mode.point;
        for (int32_t i = 0; i < n; ++i) {
          const double h = 1e-6 * std::max(1.0, std::fabs(at[i]));
          mode.point = at;
          mode.point[i] = at[i] + h;
          const double up = mode.objective();
          mode.point[i] = at[i] - h;
          const double down = mode.objective();
          EXPECT_NEAR(slopes[i], (up - down) / (2 * h), 1e-6 * largest) << "parameter " << i << ", m " << m;
        }
        mode.point = at;
        bayes->zellner->xtx = full;
      }
    });
  }
}

}  // namespace
