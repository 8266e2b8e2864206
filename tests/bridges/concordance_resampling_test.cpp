// The concordance table's standard errors and differences: Uno's C
// resampled by perturbation against an independent resampling written
// here pair by pair (another generator, the censoring survival computed
// afresh), a fixed SEED= giving the same replicates, and Harrell's
// difference of two models against R's jackknife.
#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bridges/concordance.h"
#include "bridges/concordance_analysis.h"
#include "bridges/perturbation_weights.h"
#include "bridges/roc_threads.h"
#include "roc_fixture.h"

namespace {

using roc_test::HeapPool;
using roc_test::Subjects;

// lung with the markers age and ph_ecog, event = status 2.
Subjects lung() {
  const auto c = roc_test::read_columns("lung.csv", {"time", "status", "age", "ph_ecog"});
  Subjects s;
  for (size_t i = 0; i < c[0].size(); ++i) s.add(c[0][i], c[1][i] == 2, 1, {c[2][i], c[3][i]});
  s.sort_by_time();
  return s;
}

// Uno's C from its definition, pair by pair, with the weights v: the
// censoring survival just before t counts the censorings before t, each
// against the weight followed after the events at its time.
double uno_by_pairs(const Subjects& s, const std::vector<double>& v, const std::vector<double>& marker, double tau) {
  const size_t n = s.size();
  // G(t-) at each censoring time's end, ascending: the factors multiply.
  std::vector<std::pair<double, double>> factors;
  for (size_t k = 0; k < n; ++k) {
    if (s.event[k] || (!factors.empty() && factors.back().first == s.time[k])) continue;
    double censored = 0, followed = 0;
    for (size_t j = 0; j < n; ++j) {
      if (s.time[j] == s.time[k] && !s.event[j]) censored += v[j];
      if (s.time[j] > s.time[k] || (s.time[j] == s.time[k] && !s.event[j])) followed += v[j];
    }
    factors.emplace_back(s.time[k], 1 - censored / followed);
  }
  auto g_before = [&](double t) {
    double g = 1;
    for (const auto& [u, factor] : factors)
      if (u < t) g *= factor;
    return g;
  };
  double num = 0, den = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!s.event[i] || s.time[i] > tau) continue;
    const double g = g_before(s.time[i]);
    for (size_t j = 0; j < n; ++j) {
      if (!(s.time[j] > s.time[i] || (s.time[j] == s.time[i] && !s.event[j]))) continue;
      const double w = v[i] * v[j] / (g * g);
      den += w;
      num += w * (marker[i] > marker[j] ? 1 : marker[i] == marker[j] ? 0.5 : 0);
    }
  }
  return num / den;
}

RocSettings uno_settings(int32_t seed, int32_t iterations) {
  RocSettings settings{};
  settings.concordance_mode = 2;
  settings.concordance_se = 1;
  settings.concordance_diff = 1;
  settings.concordance_seed = seed;
  settings.concordance_iterations = iterations;
  settings.concordance_alpha = 0.05;
  settings.tau = 400;
  return settings;
}

TEST(ConcordanceResampling, UnoErrorsAgreeWithAnIndependentResamplingWithinMonteCarloError) {
  HeapPool heap;
  const Subjects s = lung();
  const rt::RocGroupSample sample = roc_test::group_sample(s, heap.pool());
  constexpr int kReplicates = 2000;
  rt::ConcordanceResults results(heap.pool());
  analyse_concordance(uno_settings(20240611, kReplicates), sample, heap.pool(), &results);

  // The independent resampling: a 32-bit generator, exponentials by the
  // standard library, the statistic pair by pair.
  std::mt19937 engine(7);
  std::exponential_distribution<double> exponential(1.0);
  std::vector<double> age, ecog, difference;
  for (int r = 0; r < kReplicates / 4; ++r) {
    std::vector<double> v(s.size());
    for (size_t i = 0; i < s.size(); ++i) v[i] = exponential(engine);
    age.push_back(uno_by_pairs(s, v, s.markers[0], 400));
    ecog.push_back(uno_by_pairs(s, v, s.markers[1], 400));
    difference.push_back(age.back() - ecog.back());
  }
  auto spread = [](const std::vector<double>& x) {
    double mean = 0, squares = 0;
    for (double value : x) mean += value;
    mean /= x.size();
    for (double value : x) squares += (value - mean) * (value - mean);
    return std::sqrt(squares / (x.size() - 1));
  };
  // The spread of an SD estimated from B replicates is about SD/sqrt(2B):
  // 3.2% with 500 and 1.6% with 2000, so the two differ by more than 12%
  // less than once in ten thousand runs.
  EXPECT_NEAR(results.models[0].std_error / spread(age), 1, 0.12);
  EXPECT_NEAR(results.models[1].std_error / spread(ecog), 1, 0.12);
  EXPECT_NEAR(results.differences[0].std_error / spread(difference), 1, 0.12);
  // The estimates are Uno's C itself, and the difference theirs.
  const std::vector<double> ones(s.size(), 1.0);
  EXPECT_NEAR(results.models[0].estimate, uno_by_pairs(s, ones, s.markers[0], 400), 1e-13);
  EXPECT_NEAR(results.differences[0].estimate, results.models[0].estimate - results.models[1].estimate, 1e-15);
}

// Sixty subjects with times among 1..8 and scores among 0..4, so that
// many share a time, a score or both, a third censored (censorings at
// event times among them), frequency weights 1 to 3, two scores.
Subjects tied_subjects() {
  std::mt19937 engine(31);
  auto below = [&](uint32_t n) { return static_cast<double>(engine() % n); };
  Subjects s;
  for (int i = 0; i < 60; ++i) s.add(1 + below(8), below(3) != 0, 1 + below(3), {below(5), below(5) - below(3)});
  s.sort_by_time();
  return s;
}

// The counted pairs against the pair-by-pair definition, under perturbed
// weights, with every event and with events up to a time among the ties.
TEST(ConcordanceResampling, TheSortedCountIsUnosCPairByPair) {
  HeapPool heap;
  const Subjects s = tied_subjects();
  rt::MarkerRanks ranks(heap.pool());
  rt::rank_markers(s.markers[0], heap.pool(), &ranks);
  rt::PerturbationStream stream(5);
  std::vector<double> v(s.size()), factor(s.size());
  for (int r = 0; r < 5; ++r) {
    stream.perturb(s.weight, v);
    rt::uno_event_factors(s.sample(), v, factor);
    for (double tau : {100.0, 5.0}) {
      SCOPED_TRACE(testing::Message() << "replicate " << r << ", tau " << tau);
      const double counted = rt::count_concordance(s.sample(), v, factor, ranks, tau, heap.pool()).estimate();
      EXPECT_NEAR(counted, uno_by_pairs(s, v, s.markers[0], tau), 1e-12);
    }
  }
}

// Replicates counted side by side give each lane the bits of its count
// alone, whatever the lanes beside it (here a lane repeated as well).
TEST(ConcordanceResampling, LanesCountedTogetherMatchEachCountAlone) {
  HeapPool heap;
  const Subjects s = tied_subjects();
  rt::MarkerRanks ranks(heap.pool());
  rt::rank_markers(s.markers[1], heap.pool(), &ranks);
  rt::PerturbationStream stream(9);
  std::vector<std::vector<double>> v(rt::kConcordanceLanes, std::vector<double>(s.size()));
  std::vector<std::vector<double>> factor = v;
  rt::ConcordanceLanes weights, factors;
  for (size_t l = 0; l < rt::kConcordanceLanes; ++l) {
    const size_t own = l + 1 == rt::kConcordanceLanes ? 0 : l;
    if (own == l) {
      stream.perturb(s.weight, v[l]);
      rt::uno_event_factors(s.sample(), v[l], factor[l]);
    }
    weights[l] = v[own];
    factors[l] = factor[own];
  }
  for (double tau : {100.0, 5.0}) {
    const auto lanes = rt::count_concordance_lanes(s.sample(), weights, factors, ranks, tau, heap.pool());
    for (size_t l = 0; l < rt::kConcordanceLanes; ++l) {
      SCOPED_TRACE(testing::Message() << "lane " << l << ", tau " << tau);
      const rt::ConcordanceSums alone = rt::count_concordance(s.sample(), weights[l], factors[l], ranks, tau, heap.pool());
      EXPECT_EQ(lanes[l].concordant, alone.concordant);
      EXPECT_EQ(lanes[l].discordant, alone.discordant);
      EXPECT_EQ(lanes[l].tied, alone.tied);
    }
  }
}

// The resampled errors are the spread of the replicates that the stream
// gives in order, each counted pair by pair here, on one thread or
// several (a count of replicates that the threads do not divide).
TEST(ConcordanceResampling, UnoErrorsAreTheSpreadOfTheStreamsReplicatesOnAnyThreadCount) {
  HeapPool heap;
  const Subjects s = tied_subjects();
  const rt::RocGroupSample sample = roc_test::group_sample(s, heap.pool());
  constexpr int kReplicates = 23;
  RocSettings settings = uno_settings(77, kReplicates);
  settings.tau = 6;
  rt::PerturbationStream stream(77);
  std::vector<double> v(s.size()), first, second, difference;
  for (int r = 0; r < kReplicates; ++r) {
    stream.perturb(s.weight, v);
    first.push_back(uno_by_pairs(s, v, s.markers[0], 6));
    second.push_back(uno_by_pairs(s, v, s.markers[1], 6));
    difference.push_back(first.back() - second.back());
  }
  rt::ConcordanceResults alone(heap.pool());
  analyse_concordance(settings, sample, heap.pool(), &alone);
  for (int threads : {1, 4, 6}) {
    SCOPED_TRACE(threads);
    rt::set_roc_thread_source([threads] { return threads; });
    rt::ConcordanceResults results(heap.pool());
    analyse_concordance(settings, sample, heap.pool(), &results);
    EXPECT_NEAR(results.models[0].std_error, rt::replicate_spread(first), 1e-12);
    EXPECT_NEAR(results.models[1].std_error, rt::replicate_spread(second), 1e-12);
    EXPECT_NEAR(results.differences[0].std_error, rt::replicate_spread(difference), 1e-12);
    EXPECT_EQ(results.models[0].std_error, alone.models[0].std_error);
    EXPECT_EQ(results.differences[0].std_error, alone.differences[0].std_error);
  }
  rt::set_roc_thread_source(nullptr);
}

TEST(ConcordanceResampling, AFixedSeedGivesTheSameErrorsAndAnotherSeedOthers) {
  HeapPool heap;
  const rt::RocGroupSample sample = roc_test::group_sample(lung(), heap.pool());
  auto errors = [&](int32_t seed) {
    rt::ConcordanceResults results(heap.pool());
    analyse_concordance(uno_settings(seed, 50), sample, heap.pool(), &results);
    return std::vector<double>{results.models[0].std_error, results.models[1].std_error,
                               results.differences[0].std_error, results.models[0].lower};
  };
  EXPECT_EQ(errors(11), errors(11));
  EXPECT_NE(errors(11), errors(12));
}

// The difference of two models' Harrell's C has the jackknife influence of
// the difference (U_a - U_b), its limits and test the normal ones; the
// estimates are those R gives for age and ph_ecog (concordance_test.cpp).
TEST(ConcordanceResampling, HarrellDifferencesSpreadTheDifferenceOfTheInfluences) {
  HeapPool heap;
  const Subjects s = lung();
  const rt::RocGroupSample sample = roc_test::group_sample(s, heap.pool());
  RocSettings settings{};
  settings.concordance_mode = 1;
  settings.concordance_diff = 1;
  settings.concordance_alpha = 0.1;
  settings.tau = -1;
  rt::ConcordanceResults results(heap.pool());
  analyse_concordance(settings, sample, heap.pool(), &results);
  std::vector<double> a(s.size()), b(s.size());
  rt::harrell_concordance(s.sample(), sample.models[0].ranks, -1, heap.pool(), a);
  rt::harrell_concordance(s.sample(), sample.models[1].ranks, -1, heap.pool(), b);
  double variance = 0;
  for (size_t i = 0; i < s.size(); ++i) variance += (a[i] - b[i]) * (a[i] - b[i]);
  ASSERT_EQ(results.differences.size(), 1u);
  const rt::EstimateWithLimits& d = results.differences[0];
  EXPECT_NEAR(d.estimate, 0.55114469095871033 - 0.60446252590084404, 1e-12);
  EXPECT_NEAR(d.std_error, std::sqrt(variance), 1e-15);
  EXPECT_NEAR(d.lower, d.estimate - 1.6448536269514722 * d.std_error, 1e-14);
  EXPECT_NEAR(d.p_value, std::erfc(std::fabs(d.estimate / d.std_error) / std::sqrt(2.0)), 1e-14);
}

}  // namespace
