// The event-time transforms of the proportional-hazards test on cases
// worked out by hand.
#include "inference/zph_event_transforms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ZphEventTransformsTest, LogFollowsItsTangentBelowTheSmallestTime) {
  const struct {
    double t, g;
  } cases[] = {{1e-10, -23.025850929940457}, {5e-11, -23.525850929940457}, {0, -24.025850929940457},
               {1, 0}, {100, 4.605170185988092}};
  for (const auto& c : cases) EXPECT_NEAR(log_time_transform(c.t), c.g, 1e-12) << c.t;
}

TEST(ZphEventTransformsTest, RanksAreTheMeansOfTheRanksTiedEventsTake) {
  // Four single events, then three tied (ranks 5, 6, 7), a weighted count
  // 2.5 (ranks 8 and 9 over 2.5), a count below 1 (no rank), then one more.
  std::vector<EventTimeCount> times = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 3}, {6, 2.5}, {7, 0.5}, {8, 1}};
  assign_mid_ranks(times.data(), static_cast<int32_t>(times.size()));
  const double expected[] = {1, 2, 3, 4, 6, 17 / 2.5, 0, 10};
  for (size_t i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i].events, expected[i]) << i;

  std::vector<EventTimeCount> weighted = {{1, 2.5}};
  assign_mid_ranks(weighted.data(), 1);
  EXPECT_DOUBLE_EQ(weighted[0].events, 1.2);
}

TEST(ZphEventTransformsTest, KaplanMeierCountsThoseEnteredBeforeAndLeftNotBefore) {
  // Exits 2 (event), 3 (censored), 4 (event), 4 (event), 6 (event), weights
  // 1 except 2 for the last; one subject enters at 3, so it is at risk at 4
  // and 6 but not at 2.
  double exits[] = {2, 3, 4, 4, 6}, exit_weights[] = {1, 1, 1, 1, 2};
  double entries[] = {-1, -1, -1, -1, 3}, entry_weights[] = {1, 1, 1, 1, 2};
  const RiskSetTimes risk{exits, exit_weights, 5, entries, entry_weights, 5};
  std::vector<EventTimeCount> times = {{2, 1}, {4, 2}, {6, 2}};
  assign_one_minus_km(times.data(), 3, risk);
  // At 2: 4 at risk (the late entry is not), S = 3/4. At 4: 2 + 2 at risk,
  // S = 3/4 x 2/4. At 6: 2 at risk, 2 events, S = 0.
  EXPECT_DOUBLE_EQ(times[0].events, 1 - 0.75);
  EXPECT_DOUBLE_EQ(times[1].events, 1 - 0.375);
  EXPECT_DOUBLE_EQ(times[2].events, 1);
}

}  // namespace
