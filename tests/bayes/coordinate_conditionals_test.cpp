// The Gibbs sampler's full conditionals, evaluated from what a coordinate's
// update leaves fixed, against the log posterior evaluated directly at the
// same point (the whole likelihood walked afresh), on the records the data
// preparation writes for a small data set with tied event times (a
// censoring tied with events, a FREQ of 2), two strata, FREQ, WEIGHT and
// OFFSET: the Cox model under BRESLOW and EFRON with a continuous covariate
// and a binary one (kept by value), without WEIGHT too, and the piecewise
// model on both scales with single times and with entry times. Each case
// sweeps the coordinates twice as the sampler does, the first five
// abscissae of a coefficient being its standing ones (their exponentials
// kept, and formed anew when the next sweep moves them); after each
// coordinate's abscissae it takes a draw that none of them was, so that a
// hazard's update sees the coefficients just drawn, and in the second
// sweep the log posterior at the draw, as a kept iteration takes it. The
// abscissae reach far enough that some risk sums fall below what the caches
// keep, which the whole likelihood then gives. Agreement is to 1e-12
// relative: the sums are the same terms added in another order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_inputs.h"
#include "bayes/analysis/coordinate_conditionals.h"
#include "frontend/ground/bayes_settings.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

constexpr char kData[] =
    "start,time,status,x1,g,f,w,off,grp\n"
    "0,5,1,0.5,1,1,1.5,0.1,1\n2,5,0,1.2,0,1,1,0,1\n0,5,1,-0.3,1,2,1,0,1\n1,5,1,2.0,0,1,0.5,-0.2,1\n"
    "0,3,1,0.1,1,1,1,0,1\n0,3,0,0.7,0,3,1,0.3,1\n3,8,0,-1.0,1,1,2,0,1\n0,1,1,0.4,0,1,1,0,1\n"
    "4,7,1,0.3,0,1,1,0,1\n0,2,1,0.9,1,1,1.2,0,1\n0,4,1,1.5,1,1,1,0,2\n0,4,1,-0.5,0,2,1,0,2\n"
    "1,4,0,0.2,1,1,1,0,2\n0,6,0,0.9,0,1,1,0.2,2\n0,2,1,0.0,1,1,3,0,2\n2,6,1,-0.7,1,1,1,0,2\n"
    "0,4,1,0.6,0,1,1,0,2\n";

struct Case {
  const char* name;
  const char* statements;  // between the PROC statement and BAYES
  const char* bayes;
  int32_t form;
};

const Case kCases[] = {
    {"cox weighted strata", "model time*status(0) = x1 g / ties=breslow offset=off; strata grp; freq f; weight w;", "",
     kConditionalCoxBreslow},
    {"cox unweighted", "model time*status(0) = x1 g / ties=breslow; freq f;", "", kConditionalCoxBreslow},
    {"cox efron", "model time*status(0) = x1 g / ties=efron; freq f;", "", kConditionalCoxEfron},
    {"cox efron weighted strata", "model time*status(0) = x1 g / ties=efron offset=off; strata grp; freq f; weight w;",
     "", kConditionalCoxEfron},
    {"piecewise hazard", "model time*status(0) = x1 g / offset=off; freq f; weight w;", " piecewise=hazard(n=3)",
     kConditionalPiecewise},
    {"piecewise log hazard", "model time*status(0) = x1 g; freq f;", " piecewise=loghazard(n=4)",
     kConditionalPiecewise},
    {"piecewise entry times", "model time*status(0) = x1 g / entrytime=start; freq f;", " piecewise=loghazard(n=3)",
     kConditionalPiecewise},
};

class CoordinateConditionalTest : public RiskSetFixture {};

TEST_F(CoordinateConditionalTest, EveryAbscissaGivesTheDirectLogPosterior) {
  write_data("tied", kData);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string program = std::string("tolma data=tied; ") + c.statements + " bayes" + c.bayes + ";";
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      BayesSettings* bayes = state.settings.bayes;
      select_loglik_value_bayes(&state);
      const int32_t k = bayes->interval_count, p = state.data.param_count;
      ASSERT_EQ(p, 2);
      CoordinateConditional conditional;
      ASSERT_TRUE(start_coordinate_conditionals(&state, &conditional));
      EXPECT_EQ(conditional.form, c.form);
      std::vector<double> parameters(k + p);
      for (int32_t j = 0; j < k; ++j) parameters[j] = bayes->log_hazard ? std::log(0.05 + 0.01 * j) : 0.05 + 0.01 * j;
      parameters[k] = 0.4;
      parameters[k + 1] = -0.6;
      for (int sweep = 0; sweep < 2; ++sweep) {
        for (int32_t j = 0; j < k + p; ++j) {
          const bool coefficient = j >= k;
          const double centre = parameters[j];
          const std::vector<double> abscissae =
              coefficient ? std::vector<double>{centre, centre + 0.7, -1.3, 2.5, 600.0, -600.0, 0.2 + 0.1 * sweep}
                          : std::vector<double>{centre, centre * 1.5, centre * 0.6, centre * (1.1 + 0.1 * sweep)};
          if (coefficient)
            prepare_coordinate(&conditional, parameters.data(), j, abscissae.data(), bayes->arms_point_count);
          else
            prepare_coordinate(&conditional, parameters.data(), j, nullptr, 0);
          for (const double x : abscissae) {
            const double fast = conditional_log_posterior(&conditional, parameters.data(), x);
            const double fast_log_l = state.fit.log_likelihood;
            ASSERT_EQ(parameters[j], x);
            std::vector<double> point = parameters;
            const double direct = evaluate_log_posterior_at(&state, point.data());
            // Far out the piecewise likelihood runs past the exponential's
            // range either way.
            if (!std::isfinite(direct)) {
              EXPECT_EQ(fast, direct) << "coordinate " << j << " at " << x;
              continue;
            }
            const double tolerance = 1e-12 * std::max(1.0, std::fabs(direct));
            EXPECT_NEAR(fast, direct, tolerance) << "coordinate " << j << " at " << x << ", sweep " << sweep;
            EXPECT_NEAR(fast_log_l, state.fit.log_likelihood, tolerance) << "coordinate " << j << " at " << x;
          }
          parameters[j] = coefficient ? centre + 0.35 : centre * 1.2;
          if (sweep == 0) continue;
          std::vector<double> point = parameters;
          const double direct = evaluate_log_posterior_at(&state, point.data());
          EXPECT_NEAR(current_log_posterior(&conditional, parameters.data()), direct,
                      1e-12 * std::max(1.0, std::fabs(direct)))
              << "the draw of coordinate " << j;
        }
      }
    });
  }
}

}  // namespace
