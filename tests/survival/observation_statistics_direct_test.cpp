// The OUTPUT statistics of every observation of a stratum as the module
// forms them (event-time summaries, the stratum's cumulated terms, one
// search and a few sums per observation) against the same statistics
// computed directly from their definitions, every risk set summed from its
// members in long double for every observation and event time.
//
// The stratum has tied times, FREQ and WEIGHT values and ten high-risk
// observations (linear predictors near 40, risk factors near 1e17) beside
// thirty of risk near 1. With entry times the high-risk ones enter at 20.5:
// the risk sets before that hold only the low-risk ones, and the hazard
// over a high-risk observation's interval adds increments near 1e-17 after
// early ones near 0.05. A risk set formed by taking the leavers away from a
// running sum, or an interval's hazard formed as the difference of two
// cumulative hazards, keeps none of their digits.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "missing_values.h"
#include "survival/baseline_hazard.h"
#include "survival/event_time_summaries.h"
#include "survival/observation_statistics.h"

namespace {

constexpr int32_t kP = 2;
constexpr double kNoEntry = -1e-12;
constexpr double kTolerance = 1e-9;  // relative, or absolute below 1

struct Observation {
  double time, entry, freq, weight, eta;
  double x[kP];
  bool event;
};

std::vector<Observation> make_stratum(bool entry_times) {
  std::mt19937 generator(5);
  auto uniform = [&generator] { return generator() / 4294967296.0; };
  std::vector<Observation> stratum;
  for (int i = 0; i < 40; ++i) {
    const bool high = i >= 30;
    Observation o{};
    o.time = high ? 21 + 2 * (i - 30) : 1 + std::floor(25 * uniform());
    o.entry = !entry_times ? kNoEntry : high ? 20.5 : i % 3 == 0 ? 0.5 * o.time : 0;
    o.freq = i % 4 == 0 ? 2 : 1;
    o.weight = i % 5 == 0 ? 0.5 : 1;
    o.eta = high ? 39.5 + uniform() : uniform() - 0.5;
    o.x[0] = high ? 3 + 0.1 * uniform() : uniform() - 0.5;
    o.x[1] = 2 * uniform() - 1;
    o.event = high ? i % 3 != 0 : uniform() < 0.7;
    stratum.push_back(o);
  }
  return stratum;
}

// The statistics of one observation.
struct Expected {
  double martingale, survival, at_risk;
  double score[kP], schoenfeld[kP];
};

// Direct computation from the definitions.
class DirectStatistics {
 public:
  DirectStatistics(const std::vector<Observation>& s, bool efron) : s_(s), efron_(efron) {
    for (const Observation& o : s)
      if (o.event) times_.push_back(o.time);
    std::sort(times_.begin(), times_.end());
    times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
  }

  Expected of(const Observation& o) const {
    Expected e{};
    const long double r = std::exp(static_cast<long double>(o.eta));
    long double hazard_from_zero = 0, martingale = o.event ? 1 : 0;
    long double score[kP] = {}, schoenfeld[kP] = {};
    for (const double t : times_) {
      if (t > o.time) break;
      const RiskSet set = risk_set(t);
      hazard_from_zero += set.d / set.s0;
      if (!(o.entry < t)) continue;
      e.at_risk = static_cast<double>(set.at_risk);
      const bool own = o.event && t == o.time;
      // Breslow: one fraction with nothing taken away.
      const long double n = efron_ ? set.n : 1;
      for (long double j = 0; j < n; ++j) {
        const long double f = efron_ ? j / n : 0;
        const long double denominator = set.s0 - f * set.e0;
        const long double h = set.d / n / denominator;
        const long double share = own && efron_ ? 1 - f : 1;
        martingale -= r * h * share;
        for (int c = 0; c < kP; ++c) {
          const long double z = o.x[c] - (set.s1[c] - f * set.e1[c]) / denominator;
          score[c] -= r * h * share * z;
          if (own) {
            schoenfeld[c] += z / n;
            score[c] += z / n;
          }
        }
      }
    }
    e.martingale = static_cast<double>(martingale);
    e.survival = static_cast<double>(std::exp(-r * hazard_from_zero));
    for (int c = 0; c < kP; ++c) {
      e.score[c] = static_cast<double>(score[c]);
      e.schoenfeld[c] = static_cast<double>(schoenfeld[c]);
    }
    return e;
  }

 private:
  struct RiskSet {
    long double s0 = 0, s1[kP] = {}, d = 0, n = 0, e0 = 0, e1[kP] = {}, at_risk = 0;
  };

  // The members of the risk set of t and its events.
  RiskSet risk_set(double t) const {
    RiskSet set;
    for (const Observation& o : s_) {
      if (!(o.entry < t && t <= o.time)) continue;
      const long double w = o.freq * o.weight;
      const long double rho = w * std::exp(static_cast<long double>(o.eta));
      set.s0 += rho;
      set.at_risk += o.freq;
      for (int c = 0; c < kP; ++c) set.s1[c] += rho * o.x[c];
      if (!o.event || o.time != t) continue;
      set.d += w;
      set.n += o.freq;
      set.e0 += rho;
      for (int c = 0; c < kP; ++c) set.e1[c] += rho * o.x[c];
    }
    return set;
  }

  const std::vector<Observation>& s_;
  bool efron_;
  std::vector<double> times_;
};

// The module's pass over the stratum.
class ModulePass {
 public:
  ModulePass(const std::vector<Observation>& s, const StatisticsRequest& request, bool entry_times)
      : request_(request) {
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t k = 0; k < n; ++k) {
      const Observation& o = s[static_cast<size_t>(k)];
      obs_.push_back({o.time, o.entry, o.freq, o.freq * o.weight, std::exp(o.eta), o.event ? 1 : 0, k});
      rows_.insert(rows_.end(), o.x, o.x + kP);
    }
    std::vector<int32_t> by_time(static_cast<size_t>(n)), by_entry(static_cast<size_t>(n));
    std::iota(by_time.begin(), by_time.end(), 0);
    std::iota(by_entry.begin(), by_entry.end(), 0);
    std::stable_sort(by_time.begin(), by_time.end(), [this](int32_t a, int32_t b) { return obs_[a].time > obs_[b].time; });
    std::stable_sort(by_entry.begin(), by_entry.end(),
                     [this](int32_t a, int32_t b) { return obs_[a].entry > obs_[b].entry; });
    summaries_.resize(static_cast<size_t>(n) * summary_width(kP));
    std::vector<double> members(static_cast<size_t>(row_sum_tree_doubles(n, risk_set_row_width(kP))));
    RowSumTree tree{n, risk_set_row_width(kP), members.data()};
    double sums[kP + 2];
    const int32_t times = summarize_event_times(obs_.data(), rows_.data(), kP, by_time.data(),
                                                entry_times ? by_entry.data() : nullptr, n, summaries_.data(), sums,
                                                &tree);
    block_.resize(static_cast<size_t>(stratum_terms_doubles(request, n, !entry_times)));
    place_stratum_terms(request, n, !entry_times, block_.data(), &terms_);
    prepare_stratum_terms(request, summaries_.data(), times, &terms_);
  }

  Expected of(int32_t k) {
    const StratumObservation& o = obs_[static_cast<size_t>(k)];
    Expected e{};
    const double missing = make_missing_value(kMissingOrdinary);
    ObservationValues values{missing, missing, missing, missing, missing, missing, e.score, e.schoenfeld};
    const ObservationAtTime at{rows_.data() + k * kP, o.risk, o.time, o.entry, o.event != 0, true};
    double work[kP + 2];
    compute_observation_values(request_, terms_, at, &values, work);
    e.martingale = values.martingale;
    e.survival = values.survival;
    e.at_risk = values.at_risk;
    return e;
  }

 private:
  StatisticsRequest request_;
  std::vector<StratumObservation> obs_;
  std::vector<double> rows_, summaries_, block_;
  StratumTerms terms_{};
};

void expect_close(double value, double expected, const char* what, int k) {
  EXPECT_NEAR(value, expected, kTolerance * std::max(1.0, std::fabs(expected))) << what << " of observation " << k;
}

TEST(ObservationStatistics, EveryObservationAgreesWithTheDirectComputation) {
  struct Case {
    const char* what;
    bool entry_times;
    bool efron;
  };
  const Case cases[] = {{"BRESLOW", false, false},
                        {"EFRON", false, true},
                        {"BRESLOW, late entry of the high-risk", true, false},
                        {"EFRON, late entry of the high-risk", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Observation> stratum = make_stratum(c.entry_times);
    const StatisticsRequest request{kP, c.efron, true, true, true, !c.entry_times, kBaselineBreslow};
    const DirectStatistics direct(stratum, c.efron);
    ModulePass pass(stratum, request, c.entry_times);
    for (int k = 0; k < static_cast<int>(stratum.size()); ++k) {
      const Expected expected = direct.of(stratum[static_cast<size_t>(k)]);
      const Expected value = pass.of(k);
      expect_close(value.martingale, expected.martingale, "RESMART", k);
      expect_close(value.survival, expected.survival, "SURVIVAL", k);
      if (stratum[static_cast<size_t>(k)].event) expect_close(value.at_risk, expected.at_risk, "ATRISK", k);
      for (int j = 0; j < kP; ++j) {
        expect_close(value.score[j], expected.score[j], "RESSCO", k);
        if (stratum[static_cast<size_t>(k)].event)
          expect_close(value.schoenfeld[j], expected.schoenfeld[j], "RESSCH", k);
        else
          EXPECT_TRUE(is_missing(value.schoenfeld[j])) << "RESSCH of censored observation " << k;
      }
    }
  }
}

}  // namespace
