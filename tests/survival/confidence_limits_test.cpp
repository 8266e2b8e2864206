// The three confidence-limit transforms of a survival probability: a worked
// case for each against hand-computed limits, the clipping and the cases
// where no limits exist (both missing, never a trap or an infinity).
#include <cmath>

#include <gtest/gtest.h>

#include "survival/confidence_limits.h"
#include "uncomputable_value.h"

namespace {

constexpr double kZ95 = 1.959963984540054;
constexpr double kNone = -1;  // in the table below: both limits missing

struct LimitCase {
  const char* what;
  int32_t cltype;
  double survival, std_error, z;
  double lower, upper;
};

// Limits computed by hand from the transforms' closed forms (to the five
// decimals given; h = z se).
const LimitCase kCases[] = {
    {"linear, S=0.5", 0, 0.5, 0.1, kZ95, 0.30400, 0.69600},
    {"log, S=0.5", 1, 0.5, 0.1, kZ95, 0.33785, 0.73996},
    {"loglog, S=0.5", 2, 0.5, 0.1, kZ95, 0.29517, 0.67452},
    {"linear clipped at both ends", 0, 0.5, 0.4, kZ95, 0, 1},
    {"linear at S=0", 0, 0, 0.1, kZ95, 0, 0.19600},
    {"linear at S=1", 0, 1, 0.1, kZ95, 0.80400, 1},
    {"log at S=1 is capped", 1, 1, 0.1, kZ95, std::exp(-0.19599639845), 1},
    {"linear, se=0", 0, 0.3, 0, kZ95, 0.3, 0.3},
    {"log, se=0", 1, 0.3, 0, kZ95, 0.3, 0.3},
    {"loglog, se=0", 2, 0.3, 0, kZ95, 0.3, 0.3},
    {"log at S=0", 1, 0, 0, kZ95, kNone, kNone},
    {"log with h/S past 709", 1, 1e-6, 0.5, kZ95, kNone, kNone},
    {"loglog at S=0", 2, 0, 0.1, kZ95, kNone, kNone},
    {"loglog at S=1 exactly", 2, 1, 0.1, kZ95, kNone, kNone},
    {"loglog at S=1, se=0", 2, 1, 0, kZ95, kNone, kNone},
    {"missing S", 1, make_missing_value(kMissingKindUncomputable), 0.1, kZ95, kNone, kNone},
};

TEST(ConfidenceLimits, WorkedCasesClippingAndMissingLimits) {
  for (const LimitCase& c : kCases) {
    double limits[2] = {123, 456};
    confidence_limit_member(c.cltype)(c.survival, c.std_error, c.z, &limits[0], &limits[1]);
    if (c.lower == kNone) {
      for (double limit : limits) {
        EXPECT_TRUE(is_missing(limit)) << c.what;
        EXPECT_EQ(std::bit_cast<uint64_t>(limit), 0xFFFFD10000000000ull) << c.what;
      }
    } else {
      EXPECT_NEAR(limits[0], c.lower, 5e-6) << c.what;
      EXPECT_NEAR(limits[1], c.upper, 5e-6) << c.what;
    }
  }
  EXPECT_EQ(confidence_limit_member(3), nullptr);
}

// Inside (0, 1) every transform that gives limits brackets S within [0, 1],
// including next to 1 (where the log-log guard must not fail) and for a tiny S
// (to the rounding of exp(log S), within 1e-12 relative).
TEST(ConfidenceLimits, BracketTheEstimateInsideTheUnitInterval) {
  for (int32_t cltype : {0, 1, 2})
    for (double s : {1e-300, 1e-8, 0.01, 0.5, 0.99, 1 - 1e-12})
      for (double se : {0.0, 0.01, 0.3, 5.0}) {
        double lower = 0, upper = 0;
        confidence_limit_member(cltype)(s, se, kZ95, &lower, &upper);
        // No limits where the transformed width leaves exp's range (shown above).
        if (cltype == 1 && kZ95 * se / s >= 709) continue;
        if (cltype == 2 && kZ95 * se / (s * std::log(s)) <= -708) continue;
        ASSERT_FALSE(is_missing(lower)) << cltype << " " << s << " " << se;
        EXPECT_GE(lower, 0);
        EXPECT_LE(lower, s * (1 + 1e-12));
        EXPECT_GE(upper, s * (1 - 1e-12));
        EXPECT_LE(upper, 1);
      }
}

}  // namespace
