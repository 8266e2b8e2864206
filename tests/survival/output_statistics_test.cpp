// The event-time summaries, the baseline estimators and the per-observation
// statistics on a four-observation stratum small enough to work by hand
// (one covariate x, risk factors r given, FREQ and WEIGHT 1):
//   A t=1 event x=0 r=1;  B t=2 event x=1 r=2;  C t=2 event x=0 r=1;
//   D t=3 censored x=1 r=2.
// Event time 1: S0 = 6, S1 = 4, 4 at risk, d = 1. Event time 2 (B, C
// tied): S0 = 5, S1 = 4, 3 at risk, d = 2, E0 = 3, E1 = 2.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "missing_values.h"
#include "survival/baseline_hazard.h"
#include "survival/event_time_summaries.h"
#include "survival/observation_statistics.h"

namespace {

// Lies below the event times used here, so an observation entered with it belongs to the risk set
// from the start.
constexpr double kNoEntry = -1e-12;

// The inputs and results of one summary call. Each observation's last number is the place of its
// covariate value in rows, so the two lists must be kept in step.
struct Stratum {
  std::vector<StratumObservation> obs;
  std::vector<double> rows;
  std::vector<int32_t> by_time;
  std::vector<double> summaries;
  int32_t times = 0;

  // Observations given in descending time.
  void summarize(const int32_t* by_entry = nullptr) {
    by_time.clear();
    // The time order is simply 0, 1, 2 and so on, which holds only because obs is already in
    // descending time; observations listed otherwise would give wrong risk sets.
    for (int32_t k = 0; k < static_cast<int32_t>(obs.size()); ++k) by_time.push_back(k);
    // Room for one record per observation, the most distinct event times there can be. The -1 fill
    // keeps a field that was not written from passing as a plausible 0.
    summaries.assign(obs.size() * summary_width(1), -1.0);
    const auto n = static_cast<int32_t>(obs.size());
    std::vector<double> members(static_cast<size_t>(row_sum_tree_doubles(n, risk_set_row_width(1))));
    RowSumTree tree{n, risk_set_row_width(1), members.data()};
    double sums[3];
    times = summarize_event_times(obs.data(), rows.data(), 1, by_time.data(), by_entry, n, summaries.data(), sums,
                                  &tree);
  }
  // Records run in ascending event time, opposite to obs. The pointer goes into summaries, so
  // another call of summarize makes it stale.
  const double* record(int32_t k) const { return summaries.data() + k * summary_width(1); }
};

// D, B, C, A: descending time.
Stratum hand_stratum() {
  Stratum s;
  s.obs = {{3, kNoEntry, 1, 1, 2, 0, 0}, {2, kNoEntry, 1, 1, 2, 1, 1}, {2, kNoEntry, 1, 1, 1, 1, 2},
           {1, kNoEntry, 1, 1, 1, 1, 3}};
  s.rows = {1, 1, 0, 0};
  s.summarize();
  return s;
}

TEST(EventTimeSummaries, HandStratumGivesRiskSetSumsInAscendingTime) {
  const Stratum s = hand_stratum();
  ASSERT_EQ(s.times, 2);
  const double* first = s.record(0);
  EXPECT_DOUBLE_EQ(first[kSummaryTime], 1);
  EXPECT_DOUBLE_EQ(first[kSummaryEventWeight], 1);
  EXPECT_DOUBLE_EQ(first[kSummaryAtRisk], 4);
  // The record keeps the inverse of S0, and below it the mean S1 / S0, rather than the sums
  // themselves: 2 + 2 + 1 + 1 = 6 gives 1/6, and x = 1 for D and B gives 4/6.
  EXPECT_DOUBLE_EQ(first[kSummaryInverseRiskSum], 1.0 / 6);
  EXPECT_DOUBLE_EQ(first[kSummaryRiskMean], 4.0 / 6);
  EXPECT_DOUBLE_EQ(first[kSummaryPosition], 2);
  const double* second = s.record(1);
  EXPECT_DOUBLE_EQ(second[kSummaryTime], 2);
  EXPECT_DOUBLE_EQ(second[kSummaryEventWeight], 2);
  EXPECT_DOUBLE_EQ(second[kSummaryAtRisk], 3);
  EXPECT_DOUBLE_EQ(second[kSummaryInverseRiskSum], 1.0 / 5);
  EXPECT_DOUBLE_EQ(second[kSummaryRiskMean], 4.0 / 5);
  EXPECT_DOUBLE_EQ(second[summary_event_freq(1)], 2);
  // The sums over the tied events alone: risks 2 + 1 = 3 for B and C, and 2 * 1 + 1 * 0 = 2 for
  // risk times x. The tie correction takes shares of these off S0 and S1.
  EXPECT_DOUBLE_EQ(second[summary_event_risk(1)], 3);
  EXPECT_DOUBLE_EQ(second[summary_event_risk_row(1)], 2);
}

// A fifth observation E (x = 0, r = 1, censored at 3) enters at 1.5: it is
// in the risk set of time 2 only.
TEST(EventTimeSummaries, LateEntryJoinsOnlyLaterRiskSets) {
  Stratum s;
  s.obs = {{3, kNoEntry, 1, 1, 2, 0, 0}, {3, 1.5, 1, 1, 1, 0, 1}, {2, kNoEntry, 1, 1, 2, 1, 2},
           {2, kNoEntry, 1, 1, 1, 1, 3}, {1, kNoEntry, 1, 1, 1, 1, 4}};
  s.rows = {1, 0, 1, 0, 0};
  // Positions in descending entry time: E, at position 1, entered last and comes first; the others
  // share kNoEntry.
  const int32_t by_entry[] = {1, 0, 2, 3, 4};
  s.summarize(by_entry);
  ASSERT_EQ(s.times, 2);
  EXPECT_DOUBLE_EQ(s.record(0)[kSummaryAtRisk], 4);
  EXPECT_DOUBLE_EQ(s.record(0)[kSummaryInverseRiskSum], 1.0 / 6);
  // E has joined and A has left, so the count is again 4 and the risk sum 2 + 1 + 2 + 1 = 6, the
  // same as at time 1 but from different members.
  EXPECT_DOUBLE_EQ(s.record(1)[kSummaryAtRisk], 4);
  EXPECT_DOUBLE_EQ(s.record(1)[kSummaryInverseRiskSum], 1.0 / 6);
  EXPECT_DOUBLE_EQ(s.record(1)[kSummaryRiskMean], 4.0 / 6);
}

TEST(BaselineHazard, CumulationsOfBreslowAndTieCorrectedSums) {
  Stratum s = hand_stratum();
  fill_tie_corrected_hazard(s.summaries.data(), s.times, 1);
  EXPECT_DOUBLE_EQ(s.record(0)[summary_tie_corrected_hazard(1)], 1.0 / 6);  // one event: the Breslow term
  // This column is already cumulative. The second of the two tied events sees the risk sum less
  // half of the tied risk, 5 - 3 / 2 = 3.5.
  EXPECT_DOUBLE_EQ(s.record(1)[summary_tie_corrected_hazard(1)], 1.0 / 6 + 1.0 / 5 + 1.0 / 3.5);

  // Cumulation overwrites the records in place, so each method needs its own copy of the
  // uncumulated ones.
  std::vector<double> breslow = s.summaries, product_limit = s.summaries, tied = s.summaries;
  double work[2];
  cumulate_baseline_hazard(breslow.data(), s.times, 1, kBaselineBreslow, work);
  cumulate_baseline_hazard(product_limit.data(), s.times, 1, kBaselineProductLimit, work);
  EXPECT_EQ(breslow, product_limit);
  const double* last = breslow.data() + summary_width(1);
  // After cumulation the fields have new meanings: the event weight holds the sum of d / S0, the
  // inverse risk sum that of d / S0^2, and the risk mean that of xbar * d / S0.
  EXPECT_DOUBLE_EQ(last[kSummaryEventWeight], 1.0 / 6 + 2.0 / 5);
  EXPECT_DOUBLE_EQ(last[kSummaryInverseRiskSum], 1.0 / 36 + 2.0 / 25);
  EXPECT_DOUBLE_EQ(last[kSummaryRiskMean], (1.0 / 6) * (4.0 / 6) + (2.0 / 5) * (4.0 / 5));

  cumulate_baseline_hazard(tied.data(), s.times, 1, kBaselineTieCorrected, work);
  const double* tied_last = tied.data() + summary_width(1);
  EXPECT_DOUBLE_EQ(tied_last[kSummaryEventWeight], 1.0 / 6 + 1.0 / 5 + 1.0 / 3.5);
  EXPECT_DOUBLE_EQ(tied_last[kSummaryInverseRiskSum], 1.0 / 36 + 1.0 / 25 + 1.0 / 12.25);
  // Each term is S1 / D^2. For the second tied event S1 is also reduced by half of the events'
  // share, 4 - 2 / 2 = 3, over 3.5^2 = 12.25.
  EXPECT_DOUBLE_EQ(tied_last[kSummaryRiskMean], (1.0 / 36) * 4 + (1.0 / 25) * 4 + (1.0 / 12.25) * 3);
}

TEST(BaselineHazard, ProductLimitFactors) {
  struct Case {
    const char* what;
    std::vector<double> risk, freq;
    double risk_sum, log_factor;
  };
  const Case cases[] = {
      {"one event: closed form", {1}, {1}, 6, std::log(5.0 / 6)},
      {"the only member of its risk set", {1}, {1}, 1, kLogFactorZeroSurvival},
      {"tied events exhausting the risk set", {1, 2}, {1, 1}, 3, kLogFactorZeroSurvival},
      {"a share below the rounding of 1", {1e-20}, {1}, 1, 0.0},
  };
  for (const Case& c : cases) {
    int32_t iterations = 0;
    EXPECT_DOUBLE_EQ(product_limit_log_factor(c.risk.data(), c.freq.data(), static_cast<int32_t>(c.risk.size()),
                                              c.risk_sum, &iterations),
                     c.log_factor)
        << c.what;
  }
  // Tied events of risks 2 and 1 in a risk set of sum 5: the factor solves
  // 2 M^2 / (1 - M^2) + M / (1 - M) = 5 - 3.
  const double risk[] = {2, 1}, freq[] = {1, 1};
  int32_t iterations = 0;
  // The function returns the logarithm, so exp gives M back. Here the equation reduces to 5 M^2 +
  // M - 2 = 0, with its root near 0.5403.
  const double m = std::exp(product_limit_log_factor(risk, freq, 2, 5, &iterations));
  EXPECT_GT(iterations, 0);
  EXPECT_LE(iterations, kProductLimitIterationCap);
  EXPECT_NEAR(2 * m * m / (1 - m * m) + m / (1 - m), 2.0, 1e-7);
}

TEST(BaselineHazard, ProductLimitColumnReachesZeroAndStays) {
  // Two observations, both events at times 1 and 2: the second time's
  // event is alone in its risk set.
  Stratum s;
  s.obs = {{2, kNoEntry, 1, 1, 1, 1, 0}, {1, kNoEntry, 1, 1, 1, 1, 1}};
  s.rows = {0, 0};
  s.summarize();
  double work[2];
  EXPECT_EQ(fill_product_limit_hazard(s.summaries.data(), s.times, 1, s.obs.data(), s.by_time.data(), 2, work), 0);
  // The fill reuses the position field for the cumulative product-limit hazard, so the position is
  // lost afterwards. At time 1 one of two equal risks fails, a factor of 1 - 1/2.
  EXPECT_DOUBLE_EQ(s.record(0)[kSummaryPosition], -std::log(0.5));
  // A cumulative hazard cannot be negative, so -1 can mark a survival of zero, whose hazard would
  // be infinite.
  EXPECT_DOUBLE_EQ(s.record(1)[kSummaryPosition], -1.0);
}

// The out member points at score and schoenfeld of the same object, so a copied Values would still
// write into the one it was copied from.
struct Values {
  double score = 0, schoenfeld = 0;
  ObservationValues out{};
  Values() {
    const double missing = make_missing_value(kMissingOrdinary);
    // The scalar statistics start out missing, but score and schoenfeld start at 0, so a missing
    // Schoenfeld residual in a test must have been written by the computation.
    out = {missing, missing, missing, missing, missing, missing, &score, &schoenfeld};
  }
};

// The steps depend on each other: the block is sized, terms is laid out over it, the terms are
// prepared from the summaries, and only then is the observation evaluated. The sizing and placing
// calls must get the same arguments.
ObservationValues compute(const Stratum& s, const StatisticsRequest& request, const ObservationAtTime& obs,
                          Values* v) {
  std::vector<double> block(static_cast<size_t>(stratum_terms_doubles(request, s.times, true)));
  StratumTerms terms;
  place_stratum_terms(request, s.times, true, block.data(), &terms);
  prepare_stratum_terms(request, s.summaries.data(), s.times, &terms);
  double work[3];
  compute_observation_values(request, terms, obs, &v->out, work);
  return v->out;
}

TEST(ObservationStatistics, BreslowValuesOfTheCensoredObservation) {
  const Stratum s = hand_stratum();
  const double x = 1;
  const StatisticsRequest request{1, false, true, true, true, true, kBaselineBreslow};
  Values v;
  compute(s, request, {&x, 2, 3, kNoEntry, false, true}, &v);
  const double h = 1.0 / 6 + 2.0 / 5;
  EXPECT_DOUBLE_EQ(v.out.martingale, -2 * h);
  const double m = -2 * h;
  // For a censored observation the deviance is the sign of m times sqrt(-2 m): with h = 17/30, m
  // is about -1.133 and the result about -1.506.
  EXPECT_DOUBLE_EQ(v.out.deviance, -std::sqrt(-2 * m));
  EXPECT_DOUBLE_EQ(v.out.survival, std::exp(-2 * h));
  EXPECT_DOUBLE_EQ(v.out.log_survival, -2 * h);
  EXPECT_DOUBLE_EQ(v.out.log_log_survival, std::log(2 * h));
  // Minus the risk times the sum of hazard step times x - xbar, where x - xbar is 1 - 4/6 = 1/3 at
  // time 1 and 1 - 4/5 = 1/5 at time 2.
  EXPECT_DOUBLE_EQ(v.score, -2 * ((1.0 / 6) * (1.0 / 3) + (2.0 / 5) * (1.0 / 5)));
  EXPECT_TRUE(is_missing(v.schoenfeld));
  // The count comes from event time 2, the last one not after the observation's time; at time 3
  // itself only D is left.
  EXPECT_DOUBLE_EQ(v.out.at_risk, 3);
}

TEST(ObservationStatistics, EfronValuesOfATiedEvent) {
  const Stratum s = hand_stratum();
  const double x = 1;
  const StatisticsRequest request{1, true, true, true, false, true, kBaselineBreslow};
  Values v;
  compute(s, request, {&x, 2, 2, kNoEntry, true, true}, &v);
  // Time 1: -r h z with h = 1/6, z = 1/3. Time 2, fractions 0 and 1/2:
  // D = 5 and 3.5, h = 1/5 and 1/3.5, z = 1/5 and 1/7.
  EXPECT_NEAR(v.schoenfeld, 0.5 * (1.0 / 5) + 0.5 * (1.0 / 7), 1e-15);
  EXPECT_NEAR(v.score, -1.0 / 9 + (0.1 - 2 * 0.2 * 0.2) + (1.0 / 14 - 2 * (1 / 3.5) * 0.5 / 7), 1e-15);
  // Each of the two tied steps credits the event with 1/2. The second charges only half of the
  // risk, 2 * 0.5 / 3.5 = 1 / 3.5, and the total is about -0.019.
  EXPECT_NEAR(v.out.martingale, -1.0 / 3 + (0.5 - 0.4) + (0.5 - 1 / 3.5), 1e-15);
}

TEST(ObservationStatistics, CensoredBeforeEveryEventTime) {
  const Stratum s = hand_stratum();
  const double x = 1;
  const StatisticsRequest request{1, false, true, true, true, true, kBaselineBreslow};
  Values v;
  // Time 0.5 precedes the first event time, so no hazard has accumulated. Survival is exactly 1,
  // and log(-log S) would be the logarithm of 0, hence missing.
  compute(s, request, {&x, 2, 0.5, kNoEntry, false, true}, &v);
  EXPECT_EQ(v.out.martingale, 0);
  EXPECT_TRUE(is_missing(v.out.deviance));
  EXPECT_EQ(v.out.survival, 1);
  EXPECT_EQ(v.out.log_survival, 0);
  EXPECT_TRUE(is_missing(v.out.log_log_survival));
  EXPECT_EQ(v.score, 0);
  EXPECT_TRUE(is_missing(v.schoenfeld));
}

TEST(ObservationStatistics, ProductLimitAtZeroGivesZeroSurvivalOnly) {
  Stratum s;
  s.obs = {{2, kNoEntry, 1, 1, 1, 1, 0}, {1, kNoEntry, 1, 1, 1, 1, 1}};
  s.rows = {0, 0};
  s.summarize();
  double work[2];
  // Must run before compute, which prepares its terms from these summaries. The hazard at time 2
  // becomes the -1 mark; taken as a number it would give a survival of e, not 0.
  fill_product_limit_hazard(s.summaries.data(), s.times, 1, s.obs.data(), s.by_time.data(), 2, work);
  const double x = 0;
  const StatisticsRequest request{1, false, false, false, true, true, kBaselineProductLimit};
  Values v;
  compute(s, request, {&x, 1, 2, kNoEntry, true, false}, &v);
  EXPECT_EQ(v.out.survival, 0);
  EXPECT_TRUE(is_missing(v.out.log_survival));
  EXPECT_TRUE(is_missing(v.out.log_log_survival));
}

}  // namespace
