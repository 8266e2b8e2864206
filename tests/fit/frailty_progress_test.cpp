// The frailty fit's estimate of the iterations of the variance it still
// needs: at the rate its last two changes shrank, until the change falls
// below its tolerance, never more than the iterations it has left; none
// when the changes do not shrink or fewer than two were measured.
#include <gtest/gtest.h>

#include "extmodels/frailty_fit.h"
#include "frontend/ground/random_effect_settings.h"

namespace {

struct IterationsLeftCase {
  const char* what;
  double earlier, latest, tolerance;
  int32_t done, at_most;
  int32_t expected;
};

TEST(FrailtyProgressTest, TheIterationsLeftFollowFromTheRateTheChangesShrink) {
  const IterationsLeftCase cases[] = {
      // 0.5^k * 0.5 < 1e-3 first at k = 9 (0.5^9 = 0.00195).
      {"halving changes", 1.0, 0.5, 1e-3, 2, 51, 9},
      // 1e-2 * 0.1^k < 2e-5 first at k = 3.
      {"changes shrinking tenfold", 1e-1, 1e-2, 2e-5, 4, 51, 3},
      {"more than the iterations left", 1.0, 0.5, 1e-9, 5, 26, 21},
      {"a change already within the tolerance", 1e-3, 1e-6, 1e-5, 3, 51, 0},
      {"one change only", 0.0, 0.5, 1e-3, 1, 51, -1},
      {"changes that grow", 0.1, 0.2, 1e-3, 2, 51, -1},
      {"changes that stay", 0.1, 0.1, 1e-3, 2, 51, -1},
      {"no tolerance", 1.0, 0.5, 0.0, 2, 51, -1},
  };
  for (const IterationsLeftCase& c : cases) {
    SCOPED_TRACE(c.what);
    RandomEffectSpec spec{};
    spec.outer_iteration = c.done;
    record_variance_change(&spec, c.earlier, c.tolerance);
    record_variance_change(&spec, c.latest, c.tolerance);
    EXPECT_EQ(variance_iterations_left(&spec, c.at_most), c.expected);
  }
}

}  // namespace
