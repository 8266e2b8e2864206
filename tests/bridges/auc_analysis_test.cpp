// The areas of the time-dependent ROC analysis: the default analysis
// times, the integrated AUC and the AUC differences against their
// definitions computed here pair by pair, and the resampled errors of
// METHOD=IPCW with CL against an independent resampling (another
// generator, the censoring survival computed afresh), with a fixed SEED=
// giving the same replicates.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "bridges/auc_analysis.h"
#include "roc_fixture.h"

namespace {

using roc_test::HeapPool;
using roc_test::Subjects;

// lung: time, status 2 an event, the markers age / 10 + ph.ecog and age.
Subjects lung() {
  const auto c = roc_test::read_columns("lung.csv", {"time", "status", "age", "ph_ecog"});
  Subjects s;
  for (size_t i = 0; i < c[0].size(); ++i) s.add(c[0][i], c[1][i] == 2, 1, {c[2][i] / 10 + c[3][i], c[2][i]});
  s.sort_by_time();
  return s;
}

// The censoring survival just before each subject's time under the
// weights v: the product over the censoring times u before it of
// 1 - c(u) / r(u), censorings at a time counting after the events there.
std::vector<double> censoring_before(const Subjects& s, const std::vector<double>& v) {
  std::vector<std::pair<double, double>> factors;  // (u, 1 - c(u) / r(u))
  for (size_t k = 0; k < s.size(); ++k) {
    if (s.event[k] || (!factors.empty() && factors.back().first == s.time[k])) continue;
    double censored = 0, followed = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s.time[i] == s.time[k] && !s.event[i]) censored += v[i];
      if (s.time[i] > s.time[k] || (s.time[i] == s.time[k] && !s.event[i])) followed += v[i];
    }
    factors.emplace_back(s.time[k], 1 - censored / followed);
  }
  std::vector<double> g(s.size(), 1.0);
  for (size_t i = 0; i < s.size(); ++i)
    for (const auto& [u, factor] : factors)
      if (u < s.time[i]) g[i] *= factor;
  return g;
}

// The IPCW AUC at t by pairs: the share of (case, control) weight, a case
// (event by t) weighed v_i / G(T_i-), a control (followed past t) v_j,
// where the case scores higher (ties one half); NaN without either.
double ipcw_auc_by_pairs(const Subjects& s, const std::vector<double>& v, const std::vector<double>& g,
                         const std::vector<double>& marker, double t) {
  double pairs = 0, favourable = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!s.event[i] || s.time[i] > t) continue;
    for (size_t j = 0; j < s.size(); ++j) {
      if (s.time[j] <= t) continue;
      const double w = v[i] / g[i] * v[j];
      pairs += w;
      favourable += w * (marker[i] > marker[j] ? 1 : marker[i] == marker[j] ? 0.5 : 0);
    }
  }
  return pairs > 0 ? favourable / pairs : std::nan("");
}

RocSettings ipcw_settings() {
  RocSettings settings{};
  settings.roc_method = rt::kRocIpcw;
  settings.roc_alpha = 0.05;
  settings.tau = -1;
  return settings;
}

TEST(AucAnalysis, WithoutAtTheTimesAreTheEventQuartiles) {
  HeapPool heap;
  // Events at 1, 3, 4 and 6 (censorings at 2 and 5): a quarter of the
  // events lies at or below 1, a half at or below 3, three quarters at or
  // below 4.
  Subjects s;
  for (auto [t, e] : {std::pair{1.0, true}, {2.0, false}, {3.0, true}, {4.0, true}, {5.0, false}, {6.0, true}})
    s.add(t, e, 1, {t});
  rt::PoolVector<double> times{rt::PoolAllocator<double>(heap.pool())};
  rt::analysis_times(ipcw_settings(), s.sample(), &times);
  EXPECT_EQ(std::vector<double>(times.begin(), times.end()), (std::vector<double>{1, 3, 4}));
}

// IAUC = sum_k AUC(t_k) dS(t_k) / sum_k dS(t_k) over the event times whose
// AUC is defined, dS the Kaplan-Meier jump; AUCDIFF the first model's AUC
// less the second's at each AT= time.
TEST(AucAnalysis, IntegratedAreaAndDifferencesFollowTheirDefinitions) {
  HeapPool heap;
  const Subjects s = lung();
  RocSettings settings = ipcw_settings();
  settings.roc_iauc = settings.roc_aucdiff = 1;
  const double at[] = {180, 365, 550};
  RocLabelRecord label{"Model", 3, at};
  settings.label = &label;
  const rt::RocGroupSample sample = roc_test::group_sample(s, heap.pool());
  rt::AucResults results(heap.pool());
  rt::analyse_auc(settings, sample, heap.pool(), &results);

  const std::vector<double> ones(s.size(), 1.0), g = censoring_before(s, ones);
  for (size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(at[j]);
    const double first = ipcw_auc_by_pairs(s, ones, g, s.markers[0], at[j]);
    const double second = ipcw_auc_by_pairs(s, ones, g, s.markers[1], at[j]);
    EXPECT_NEAR(results.at(0, j).estimate, first, 1e-12);
    EXPECT_NEAR(results.differences[j].estimate, first - second, 1e-12);
  }
  for (size_t m = 0; m < 2; ++m) {
    double sum = 0, weight = 0, survival = 1;
    std::vector<double> times;
    for (size_t i = 0; i < s.size(); ++i)
      if (s.event[i] && (times.empty() || times.back() != s.time[i])) times.push_back(s.time[i]);
    for (double t : times) {
      double deaths = 0, at_risk = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        at_risk += s.time[i] >= t;
        deaths += s.time[i] == t && s.event[i];
      }
      const double jump = survival * deaths / at_risk;
      survival -= jump;
      const double auc = ipcw_auc_by_pairs(s, ones, g, s.markers[m], t);
      if (std::isnan(auc)) continue;
      sum += auc * jump;
      weight += jump;
    }
    EXPECT_NEAR(results.integrated[m], sum / weight, 1e-12) << "model " << m;
  }
}

// Resampled errors within Monte Carlo error of an independent resampling:
// the standard deviation of R replicates is off by about 1 / sqrt(2R) of
// itself, 2.2% for R = 1000 here and in the bridge; 15% is over four
// standard errors of the two together.
TEST(AucAnalysis, ResampledErrorsAgreeWithAnIndependentResamplingAndRepeatWithTheirSeed) {
  HeapPool heap;
  const Subjects s = lung();
  RocSettings settings = ipcw_settings();
  settings.roc_cl = settings.roc_aucdiff = 1;
  settings.roc_seed = 20261218;
  settings.roc_iterations = 1000;
  const double at[] = {365};
  RocLabelRecord label{"Model", 1, at};
  settings.label = &label;
  const rt::RocGroupSample sample = roc_test::group_sample(s, heap.pool());
  rt::AucResults results(heap.pool()), again(heap.pool());
  rt::analyse_auc(settings, sample, heap.pool(), &results);
  rt::analyse_auc(settings, sample, heap.pool(), &again);
  EXPECT_EQ(results.at(0, 0).std_error, again.at(0, 0).std_error);
  EXPECT_EQ(results.differences[0].std_error, again.differences[0].std_error);

  std::mt19937 engine(7);
  std::exponential_distribution<double> unit(1.0);
  constexpr int kReplicates = 1000;
  std::vector<double> v(s.size()), first, difference;
  for (int r = 0; r < kReplicates; ++r) {
    for (double& w : v) w = unit(engine);
    const std::vector<double> g = censoring_before(s, v);
    const double a = ipcw_auc_by_pairs(s, v, g, s.markers[0], 365);
    first.push_back(a);
    difference.push_back(a - ipcw_auc_by_pairs(s, v, g, s.markers[1], 365));
  }
  auto spread = [](const std::vector<double>& x) {
    double mean = 0, sum = 0;
    for (double value : x) mean += value / x.size();
    for (double value : x) sum += (value - mean) * (value - mean);
    return std::sqrt(sum / (x.size() - 1));
  };
  EXPECT_NEAR(results.at(0, 0).std_error / spread(first), 1, 0.15);
  EXPECT_NEAR(results.differences[0].std_error / spread(difference), 1, 0.15);
  // The limits are the Wald limits of that error.
  const rt::EstimateWithLimits& a = results.at(0, 0);
  EXPECT_NEAR(a.upper - a.estimate, 1.959963984540054 * a.std_error, 1e-12);
}

// With the AUC graph the replicates give the AUC at every event time its
// limits, for the graph's band: at an AT= time that is an event time they
// are the AT= time's limits exactly (the same replicates), and each holds
// its estimate. Without the graph there are none.
TEST(AucAnalysis, TheAucGraphGetsLimitsAtEveryEventTimeFromTheSameReplicates) {
  HeapPool heap;
  const Subjects s = lung();
  std::vector<double> event_times;
  for (size_t i = 0; i < s.size(); ++i)
    if (s.event[i] && (event_times.empty() || event_times.back() != s.time[i])) event_times.push_back(s.time[i]);
  const double at[] = {event_times[40]};
  RocLabelRecord label{"Model", 1, at};
  RocSettings settings = ipcw_settings();
  settings.roc_cl = 1;
  settings.roc_seed = 20261218;
  settings.roc_iterations = 200;
  settings.label = &label;
  const rt::RocGroupSample sample = roc_test::group_sample(s, heap.pool());
  for (int32_t plots : {rt::kPlotAucDiff, rt::kPlotAuc}) {
    SCOPED_TRACE(plots);
    settings.plot_bits = plots;
    rt::AucResults results(heap.pool());
    rt::analyse_auc(settings, sample, heap.pool(), &results);
    ASSERT_EQ(results.event_times.size(), event_times.size());
    if (plots != rt::kPlotAuc) {
      EXPECT_TRUE(results.event_limits.empty());
      continue;
    }
    const size_t events = event_times.size();
    ASSERT_EQ(results.event_limits.size(), 2 * events);
    const rt::EstimateWithLimits& shared = results.event_limits[40];
    EXPECT_EQ(shared.estimate, results.at(0, 0).estimate);
    EXPECT_EQ(shared.lower, results.at(0, 0).lower);
    EXPECT_EQ(shared.upper, results.at(0, 0).upper);
    size_t with_limits = 0;
    for (size_t m = 0; m < 2; ++m)
      for (size_t k = 0; k < events; ++k) {
        const rt::EstimateWithLimits& e = results.event_limits[m * events + k];
        EXPECT_EQ(std::isnan(e.estimate), std::isnan(results.event_at(m, k)));
        if (std::isnan(e.lower)) continue;
        ++with_limits;
        EXPECT_LT(e.lower, e.estimate);
        EXPECT_GT(e.upper, e.estimate);
      }
    EXPECT_GT(with_limits, events);
  }
}

}  // namespace
