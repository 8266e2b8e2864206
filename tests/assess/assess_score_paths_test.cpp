// The simulated score processes of the proportional-hazards check, formed a
// batch of draws at a time from each tied group's part of sum_i G_i a_i,
// against the definition computed one draw and one event record at a time:
//   U~_j(t) = sd_j sum over event records e with t_e <= t of
//             G_e a_ej - f_e (A(t_e) B)_j,
// on a small hand-made sample of two strata whose event times interleave
// (one time shared by both), with event records of one to three
// multipliers. The sums sum_e G_e a_e that B is formed from are checked too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "assess/assess_checks.h"

namespace {

constexpr int32_t kP = 3;

struct SmallSample {
  // Per tied group: strata in order, descending time within each.
  std::vector<double> time = {5, 3, 1, 4, 3, 2};
  std::vector<int32_t> first_group = {0, 3, 6};
  // Per event record, in multiplier order (ascending time within a stratum).
  std::vector<int32_t> event_group = {2, 2, 1, 0, 0, 0, 5, 4, 4, 3};
  std::vector<int32_t> run = {1, 2, 1, 1, 3, 1, 1, 2, 1, 1};
  std::vector<double> residual;
  AssessSample s;

  explicit SmallSample(std::mt19937_64& random) {
    std::uniform_real_distribution<double> value(-2, 2);
    for (size_t k = 0; k < event_group.size() * kP; ++k) residual.push_back(value(random));
    s.p = kP;
    s.stratum_count = 2;
    s.group_count = static_cast<int32_t>(time.size());
    s.event_count = static_cast<int32_t>(event_group.size());
    s.event_group = event_group.data();
    s.multiplier_run = run.data();
    s.residual = residual.data();
    s.first_group = first_group.data();
  }
};

std::vector<double> uniform_values(std::mt19937_64& random, size_t count) {
  std::uniform_real_distribution<double> value(-1.5, 1.5);
  std::vector<double> out(count);
  for (double& v : out) v = value(random);
  return out;
}

TEST(AssessScorePathsTest, GroupedBatchesAreTheDefinitionDrawByDraw) {
  std::mt19937_64 random(41);
  SmallSample small(random);
  const AssessSample& s = small.s;
  const std::vector<double> grid = {1, 2, 3, 4, 5};
  std::vector<int32_t> grid_index;
  for (const double t : small.time)
    grid_index.push_back(static_cast<int32_t>(std::lower_bound(grid.begin(), grid.end(), t) - grid.begin()));
  std::vector<double> group_multipliers(small.time.size());
  for (int32_t e = 0; e < s.event_count; ++e) group_multipliers[small.event_group[e]] += small.run[e];
  // A(t) of each group, p x p, and the batch's multiplier sums and B.
  const std::vector<double> information = uniform_values(random, small.time.size() * kP * kP);
  const std::vector<double> sums = uniform_values(random, static_cast<size_t>(s.event_count) * kDrawLanes);
  const std::vector<double> b = uniform_values(random, kP * kDrawLanes);

  std::vector<double> residual_sums(kP * kDrawLanes), group_scores(small.time.size() * kP * kDrawLanes);
  sum_residuals(s, sums.data(), residual_sums.data(), group_scores.data());
  for (int32_t d = 0; d < kDrawLanes; ++d)
    for (int32_t c = 0; c < kP; ++c) {
      double direct = 0;
      for (int32_t e = 0; e < s.event_count; ++e) direct += sums[e * kDrawLanes + d] * small.residual[e * kP + c];
      EXPECT_NEAR(residual_sums[c * kDrawLanes + d], direct, 1e-12) << d << " " << c;
    }

  const double sd = 0.7;
  for (int32_t j = 0; j < kP; ++j) {
    SCOPED_TRACE(j);
    std::vector<double> row;
    for (size_t g = 0; g < small.time.size(); ++g)
      for (int32_t c = 0; c < kP; ++c) row.push_back(information[(g * kP + j) * kP + c]);
    const ScoreLanes walk{&s, j, grid_index.data(), static_cast<int32_t>(grid.size()), row.data(),
                          group_multipliers.data(), sd};
    std::vector<double> bins(grid.size() * kDrawLanes);
    std::vector<std::vector<double>> paths(kDrawLanes, std::vector<double>(grid.size()));
    double* path_at[kDrawLanes];
    for (int32_t d = 0; d < kDrawLanes; ++d) path_at[d] = paths[d].data();
    double largest[kDrawLanes];
    walk_score_groups(walk, group_scores.data(), b.data(), bins.data(), path_at, largest);
    for (int32_t d = 0; d < kDrawLanes; ++d) {
      double top = 0;
      for (size_t k = 0; k < grid.size(); ++k) {
        double u = 0;
        for (int32_t e = 0; e < s.event_count; ++e) {
          const int32_t g = small.event_group[e];
          if (small.time[g] > grid[k]) continue;
          double ab = 0;
          for (int32_t c = 0; c < kP; ++c) ab += information[(g * kP + j) * kP + c] * b[c * kDrawLanes + d];
          u += sums[e * kDrawLanes + d] * small.residual[e * kP + j] - small.run[e] * ab;
        }
        EXPECT_NEAR(paths[d][k], sd * u, 1e-12) << "draw " << d << " time " << grid[k];
        top = std::max(top, std::fabs(sd * u));
      }
      EXPECT_NEAR(largest[d], top, 1e-12) << "draw " << d;
    }
  }
}

}  // namespace
