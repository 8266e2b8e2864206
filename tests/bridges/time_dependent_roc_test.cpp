// Time-dependent sensitivity, specificity and AUC of the four estimators:
// values worked by hand on six subjects, an independent computation written
// here from each estimator's definition (cut by cut, a Kaplan-Meier curve
// taken afresh for every set it needs, the area by trapezoids) on that
// fixture and on lung at three times, and the Mann-Whitney statistic where
// nobody is censored before the time.
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "bridges/roc_threads.h"
#include "bridges/time_dependent_roc.h"
#include "roc_fixture.h"

namespace {

using roc_test::HeapPool;
using roc_test::Subjects;

// Six subjects (time, event, score): (1 event 5) (2 censored 3) (3 event 4)
// (4 event 1) (5 censored 2) (6 event 6).
Subjects six_subjects() {
  Subjects s;
  s.add(1, true, 1, {5});
  s.add(2, false, 1, {3});
  s.add(3, true, 1, {4});
  s.add(4, true, 1, {1});
  s.add(5, false, 1, {2});
  s.add(6, true, 1, {6});
  return s;
}

Subjects lung() {
  const auto c = roc_test::read_columns("lung.csv", {"time", "status", "age", "ph_ecog"});
  Subjects s;
  for (size_t i = 0; i < c[0].size(); ++i) s.add(c[0][i], c[1][i] == 2, 1 + (i % 2), {c[2][i] / 10 + c[3][i]});
  s.sort_by_time();
  return s;
}

// Ninety subjects drawn on eight times and eight scores, weights 1 to 3
// (178 in all): each score's neighbourhood gains and loses whole runs of
// tied scores, and runs of tied times mix events and censorings within a
// neighbourhood.
Subjects tied_subjects() {
  uint32_t x = 20261220;
  auto draw = [&x](uint32_t range) {
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    return (x >> 16) % range;
  };
  Subjects s;
  for (int i = 0; i < 90; ++i) {
    const double t = 1 + draw(8);
    const bool event = draw(3) != 0;
    const double w = 1 + draw(3);
    s.add(t, event, w, {static_cast<double>(draw(8))});
  }
  s.sort_by_time();
  return s;
}

// ---- the independent computation, from the definitions

// The Kaplan-Meier survival at t of the subjects `in` selects.
double km_at(const Subjects& s, const std::function<bool(size_t)>& in, double t) {
  std::vector<double> times;
  for (size_t i = 0; i < s.size(); ++i)
    if (in(i) && s.event[i] && s.time[i] <= t) times.push_back(s.time[i]);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  double survival = 1;
  for (double u : times) {
    double d = 0, n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (!in(i)) continue;
      if (s.time[i] >= u) n += s.weight[i];
      if (s.time[i] == u && s.event[i]) d += s.weight[i];
    }
    survival *= 1 - d / n;
  }
  return survival;
}

struct Curve {
  std::vector<double> cuts, sensitivity, specificity;
  double auc = std::nan("");
};

std::vector<double> distinct_scores(const Subjects& s) {
  std::vector<double> cuts = s.markers[0];
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

// The trapezoids under (1 - Sp, Se), from (1, 1) below every score.
double trapezoids(const Curve& c) {
  double area = 0, x = 1, y = 1;
  for (size_t k = 0; k < c.cuts.size(); ++k) {
    const double nx = 1 - c.specificity[k], ny = c.sensitivity[k];
    area += (x - nx) * (y + ny) / 2;
    x = nx;
    y = ny;
  }
  return area + x * y / 2;
}

double total_weight(const Subjects& s) {
  double w = 0;
  for (double v : s.weight) w += v;
  return w;
}

// KM: S(t | eta > c) P(eta > c), against the whole curve S(t).
Curve km_curve(const Subjects& s, double t) {
  Curve c{distinct_scores(s), {}, {}};
  const double all = km_at(s, [](size_t) { return true; }, t), w = total_weight(s);
  for (double cut : c.cuts) {
    auto above = [&](size_t i) { return s.markers[0][i] > cut; };
    double share = 0;
    for (size_t i = 0; i < s.size(); ++i)
      if (above(i)) share += s.weight[i] / w;
    const double joint = share > 0 ? km_at(s, above, t) * share : 0;
    c.sensitivity.push_back((share - joint) / (1 - all));
    c.specificity.push_back(1 - joint / all);
  }
  c.auc = trapezoids(c);
  return c;
}

// The censoring survival just before t, censorings after events at a time.
double censoring_before(const Subjects& s, double t) {
  double g = 1;
  std::vector<double> times;
  for (size_t i = 0; i < s.size(); ++i)
    if (!s.event[i] && s.time[i] < t) times.push_back(s.time[i]);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  for (double u : times) {
    double c = 0, n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s.time[i] == u && !s.event[i]) c += s.weight[i];
      if (s.time[i] > u || (s.time[i] == u && !s.event[i])) n += s.weight[i];
    }
    g *= 1 - c / n;
  }
  return g;
}

// IPCW: cases weighted by w / G(T-), controls by w.
Curve ipcw_curve(const Subjects& s, double t) {
  Curve c{distinct_scores(s), {}, {}};
  double cases = 0, controls = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.time[i] <= t && s.event[i]) cases += s.weight[i] / censoring_before(s, s.time[i]);
    if (s.time[i] > t) controls += s.weight[i];
  }
  for (double cut : c.cuts) {
    double se = 0, sp = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s.time[i] <= t && s.event[i] && s.markers[0][i] > cut) se += s.weight[i] / censoring_before(s, s.time[i]);
      if (s.time[i] > t && s.markers[0][i] <= cut) sp += s.weight[i];
    }
    c.sensitivity.push_back(se / cases);
    c.specificity.push_back(sp / controls);
  }
  c.auc = trapezoids(c);
  return c;
}

// NNE: each subject's neighbours' Kaplan-Meier curve at t.
Curve nne_curve(const Subjects& s, double t, double span) {
  Curve c{distinct_scores(s), {}, {}};
  const double w = total_weight(s);
  auto distribution = [&](double x) {
    double f = 0;
    for (size_t j = 0; j < s.size(); ++j)
      if (s.markers[0][j] <= x) f += s.weight[j] / w;
    return f;
  };
  std::vector<double> survival(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const double fi = distribution(s.markers[0][i]);
    survival[i] = km_at(s, [&](size_t j) { return std::fabs(distribution(s.markers[0][j]) - fi) <= span; }, t);
  }
  double cases = 0, controls = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    cases += s.weight[i] * (1 - survival[i]);
    controls += s.weight[i] * survival[i];
  }
  for (double cut : c.cuts) {
    double se = 0, sp = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s.markers[0][i] > cut) se += s.weight[i] * (1 - survival[i]);
      else sp += s.weight[i] * survival[i];
    }
    c.sensitivity.push_back(se / cases);
    c.specificity.push_back(sp / controls);
  }
  c.auc = trapezoids(c);
  return c;
}

// CD: the Kaplan-Meier mass S(t_k-) d_k / n_k over the failures' scores.
Curve cd_curve(const Subjects& s, double t) {
  Curve c{distinct_scores(s), {}, {}};
  const double w = total_weight(s), all = km_at(s, [](size_t) { return true; }, t);
  std::vector<double> mass(s.size(), 0.0);
  for (size_t i = 0; i < s.size(); ++i) {
    if (!s.event[i] || s.time[i] > t) continue;
    double n = 0;
    for (size_t j = 0; j < s.size(); ++j)
      if (s.time[j] >= s.time[i]) n += s.weight[j];
    const double before = km_at(s, [](size_t) { return true; }, std::nextafter(s.time[i], -1e300));
    mass[i] = s.weight[i] * before / n;
  }
  for (double cut : c.cuts) {
    double cases_above = 0, share_below = 0, cases_below = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s.markers[0][i] > cut) cases_above += mass[i];
      else share_below += s.weight[i] / w, cases_below += mass[i];
    }
    c.sensitivity.push_back(cases_above / (1 - all));
    c.specificity.push_back((share_below - cases_below) / all);
  }
  c.auc = trapezoids(c);
  return c;
}

// ---- the bridge's

rt::RocMasses bridge_masses(const Subjects& s, const rt::MarkerRanks& ranks, rt::RocMethod method, double t,
                            double span, HeapPool& heap) {
  std::vector<double> g(s.size());
  rt::censoring_survival_before(s.sample(), s.weight, g);
  rt::RocEstimator estimator;
  estimator.method = method;
  estimator.span = span;
  estimator.weights = s.weight;
  estimator.censoring_before = g;
  rt::RocMasses masses(heap.pool());
  rt::roc_masses(s.sample(), ranks, estimator, t, heap.pool(), &masses);
  return masses;
}

Curve bridge_curve(const Subjects& s, rt::RocMethod method, double t, double span, HeapPool& heap) {
  rt::MarkerRanks ranks(heap.pool());
  rt::rank_markers(s.markers[0], heap.pool(), &ranks);
  const rt::RocMasses masses = bridge_masses(s, ranks, method, t, span, heap);
  Curve c{std::vector<double>(ranks.distinct.begin(), ranks.distinct.end()), std::vector<double>(ranks.distinct.size()),
          std::vector<double>(ranks.distinct.size())};
  rt::roc_points(masses, c.sensitivity, c.specificity);
  c.auc = rt::area_under_curve(masses);
  return c;
}

void expect_same_curve(const Curve& bridge, const Curve& reference) {
  ASSERT_EQ(bridge.cuts.size(), reference.cuts.size());
  for (size_t k = 0; k < bridge.cuts.size(); ++k) {
    SCOPED_TRACE("cut " + std::to_string(bridge.cuts[k]));
    EXPECT_NEAR(bridge.sensitivity[k], reference.sensitivity[k], 1e-12);
    EXPECT_NEAR(bridge.specificity[k], reference.specificity[k], 1e-12);
  }
  EXPECT_NEAR(bridge.auc, reference.auc, 1e-12);
}

// Worked by hand at t = 3.5 (S(3.5) = 5/6 x 3/4 = 0.625; the one
// censoring, at 2, leaves G = 4/5 after it):
//  IPCW: cases 1 (score 5, weight 1) and 3 (score 4, weight 1/0.8), controls
//    4, 5, 6 (scores 1, 2, 6): AUC = (1 x 2 + 1.25 x 2) / (2.25 x 3) = 2/3;
//    at the cut 4, Se = 1/2.25, Sp = 2/3.
//  KM: at the cut 4 the set {5, 6} has S(3.5) = 1/2, share 1/3: Se =
//    (1/3 - 1/6) / 0.375 = 4/9, Sp = 1 - (1/6) / 0.625 = 11/15; at the cut
//    1 (five subjects, S = 8/15) Se = 28/27 > 1, as this estimator allows.
//  CD: masses 1/6 (score 5) and (5/6)/4 (score 4); AUC = (1/6 x 11/24 +
//    5/24 x (1/2 - 1/48)) / (0.375 x 0.625) = 0.7518518...
//  NNE with span 0.2 (each score's neighbours are the scores next to it):
//    survivals by score 1..6 of 1, 1, 1/2, 0, 1/3, 1/2; AUC = 25/32.
TEST(TimeDependentRoc, SixSubjectsWorkedByHand) {
  HeapPool heap;
  const Subjects s = six_subjects();
  const Curve ipcw = bridge_curve(s, rt::kRocIpcw, 3.5, 0, heap);
  EXPECT_NEAR(ipcw.auc, 2.0 / 3, 1e-15);
  EXPECT_NEAR(ipcw.sensitivity[3], 1 / 2.25, 1e-15);
  EXPECT_NEAR(ipcw.specificity[3], 2.0 / 3, 1e-15);
  const Curve km = bridge_curve(s, rt::kRocKaplanMeier, 3.5, 0, heap);
  EXPECT_NEAR(km.sensitivity[3], 4.0 / 9, 1e-15);
  EXPECT_NEAR(km.specificity[3], 11.0 / 15, 1e-15);
  EXPECT_NEAR(km.sensitivity[0], 28.0 / 27, 1e-15);
  EXPECT_NEAR(bridge_curve(s, rt::kRocChamblessDiao, 3.5, 0, heap).auc,
              (1.0 / 6 * 11.0 / 24 + 5.0 / 24 * (0.5 - 1.0 / 48)) / (0.375 * 0.625), 1e-15);
  EXPECT_NEAR(bridge_curve(s, rt::kRocNearestNeighbour, 3.5, 0.2, heap).auc, 25.0 / 32, 1e-15);
}

TEST(TimeDependentRoc, EveryEstimatorFollowsItsDefinitionAtThreeTimes) {
  HeapPool heap;
  const struct {
    const char* name;
    Subjects subjects;
    std::vector<double> times;
    double span;
  } fixtures[] = {{"six subjects", six_subjects(), {1.5, 3.5, 5.5}, 0.2},
                  // lung's weights sum to 340: a span of 0.1 would put
                  // neighbours exactly on the edge (34 / 340), where the
                  // last bit of two sums decides.
                  {"lung", lung(), {180, 365, 550}, 0.105},
                  // a span between two multiples of 1 / 178, clear of the
                  // edges
                  {"tied times and scores", tied_subjects(), {3, 5.5, 7}, 36.5 / 178}};
  for (const auto& f : fixtures) {
    for (double t : f.times) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(t));
      expect_same_curve(bridge_curve(f.subjects, rt::kRocKaplanMeier, t, 0, heap), km_curve(f.subjects, t));
      expect_same_curve(bridge_curve(f.subjects, rt::kRocIpcw, t, 0, heap), ipcw_curve(f.subjects, t));
      expect_same_curve(bridge_curve(f.subjects, rt::kRocNearestNeighbour, t, f.span, heap),
                        nne_curve(f.subjects, t, f.span));
      expect_same_curve(bridge_curve(f.subjects, rt::kRocChamblessDiao, t, 0, heap), cd_curve(f.subjects, t));
    }
  }
}

// KM and CD can leave the unit square; the bridge finds where, and the
// lowest and highest rate, as the definitions give them. Worked by hand on
// the six subjects: KM at 3.5 has Se above 1 at the cuts 1 (28/27, above)
// and 2, where the set {2, 3, 1, 6} (scores 3 to 6) has S(3.5) = 3/4 x 1/2
// and the share 2/3, so Se = (2/3 - 1/4) / 0.375 = 10/9; CD at
// 5.5 spreads 1/6, 5/24 and 5/24 over the failures scored 5, 4 and 1, so
// the control mass of the score 1 is 1/6 - 5/24 < 0 and Sp(1) =
// (-1/24) / S(5.5) = (-1/24) / (5/12) = -1/10. On lung, CD leaves the
// square late in follow-up, where censoring has thinned the risk sets and
// a failure's Kaplan-Meier mass S(t_k-) / n_k passes its share 1 / n.
TEST(TimeDependentRoc, EstimatesOutsideTheUnitSquareAreFound) {
  HeapPool heap;
  const struct {
    const char* name;
    Subjects subjects;
    rt::RocMethod method;
    double t;
    bool within;
  } cases[] = {{"six subjects, KM", six_subjects(), rt::kRocKaplanMeier, 3.5, false},
               {"six subjects, CD", six_subjects(), rt::kRocChamblessDiao, 5.5, false},
               {"six subjects, IPCW", six_subjects(), rt::kRocIpcw, 3.5, true},
               {"six subjects, NNE", six_subjects(), rt::kRocNearestNeighbour, 3.5, true},
               {"lung, CD early", lung(), rt::kRocChamblessDiao, 60, true},
               {"lung, CD late", lung(), rt::kRocChamblessDiao, 900, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::MarkerRanks ranks(heap.pool());
    rt::rank_markers(c.subjects.markers[0], heap.pool(), &ranks);
    const rt::RocMasses masses = bridge_masses(c.subjects, ranks, c.method, c.t, 0.2, heap);
    const Curve reference = c.method == rt::kRocKaplanMeier    ? km_curve(c.subjects, c.t)
                            : c.method == rt::kRocIpcw         ? ipcw_curve(c.subjects, c.t)
                            : c.method == rt::kRocChamblessDiao ? cd_curve(c.subjects, c.t)
                                                                : nne_curve(c.subjects, c.t, 0.2);
    double lowest = 0, highest = 1;
    for (const auto* rates : {&reference.sensitivity, &reference.specificity})
      for (double rate : *rates) lowest = std::min(lowest, rate), highest = std::max(highest, rate);
    const rt::RocRateRange range = rt::roc_rate_range(masses);
    EXPECT_NEAR(range.lowest, lowest, 1e-12);
    EXPECT_NEAR(range.highest, highest, 1e-12);
    EXPECT_EQ(rt::roc_within_unit_square(masses), c.within);
    // Sums that should give 1 may give 1 + 2e-15: the bridge allows 1e-9.
    const auto inside = [](double v) { return v >= -1e-9 && v <= 1 + 1e-9; };
    EXPECT_EQ(c.within, inside(lowest) && inside(highest) && inside(reference.auc));
  }
  rt::MarkerRanks ranks(heap.pool());
  const Subjects six = six_subjects();
  rt::rank_markers(six.markers[0], heap.pool(), &ranks);
  EXPECT_NEAR(rt::roc_rate_range(bridge_masses(six, ranks, rt::kRocKaplanMeier, 3.5, 0, heap)).highest, 10.0 / 9,
              1e-15);
  EXPECT_NEAR(rt::roc_rate_range(bridge_masses(six, ranks, rt::kRocChamblessDiao, 5.5, 0, heap)).lowest, -0.1, 1e-15);
}

// Before the first censoring every subject is a case or a control, and the
// AUC of KM, IPCW and CD is the Mann-Whitney statistic: the share of
// (case, control) pairs, frequency-weighted, where the case scores higher,
// ties one half.
TEST(TimeDependentRoc, WithoutCensoringTheAreaIsTheMannWhitneyStatistic) {
  HeapPool heap;
  const Subjects s = lung();
  double first_censoring = 1e300;
  for (size_t i = 0; i < s.size(); ++i)
    if (!s.event[i]) first_censoring = std::min(first_censoring, s.time[i]);
  const double t = first_censoring - 1;
  double pairs = 0, favourable = 0;
  for (size_t i = 0; i < s.size(); ++i)
    for (size_t j = 0; j < s.size(); ++j) {
      if (!(s.time[i] <= t && s.time[j] > t)) continue;
      const double w = s.weight[i] * s.weight[j];
      pairs += w;
      favourable += w * (s.markers[0][i] > s.markers[0][j] ? 1 : s.markers[0][i] == s.markers[0][j] ? 0.5 : 0);
    }
  ASSERT_GT(pairs, 0);
  for (rt::RocMethod method : {rt::kRocKaplanMeier, rt::kRocIpcw, rt::kRocChamblessDiao})
    EXPECT_NEAR(bridge_curve(s, method, t, 0, heap).auc, favourable / pairs, 1e-13) << method;
}

// NNE shares its scores among threads in pieces, each sliding its own
// window from its first score, and walks each score's neighbours once for
// every time: 30,000 subjects (pieces of several thousand scores, some
// tied), fractional weights, at an early and a late time, give the same
// bits on one, four and seven threads, both times at once, as one time at
// a time on one thread.
TEST(TimeDependentRoc, NearestNeighbourMassesAreTheSameOnAnyThreadCountAndForEveryTimeAtOnce) {
  HeapPool heap;
  uint32_t x = 7;
  auto draw = [&x] {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) / 16777216.0;
  };
  Subjects s;
  for (int i = 0; i < 30000; ++i) {
    const double t = std::ceil(100 * draw()), event = draw() < 0.7, w = 0.5 + draw();
    s.add(t, event, w, {std::floor(40000 * draw())});
  }
  s.sort_by_time();
  rt::MarkerRanks ranks(heap.pool());
  rt::rank_markers(s.markers[0], heap.pool(), &ranks);
  const double times[] = {20, 85};
  rt::set_roc_thread_source([] { return 1; });
  std::vector<rt::RocMasses> one_at_a_time;
  for (double t : times) one_at_a_time.push_back(bridge_masses(s, ranks, rt::kRocNearestNeighbour, t, 0.05, heap));
  rt::RocEstimator estimator;
  estimator.span = 0.05;
  estimator.weights = s.weight;
  for (int threads : {1, 4, 7}) {
    rt::set_roc_thread_source([threads] { return threads; });
    std::vector<rt::RocMasses> together(2, rt::RocMasses(heap.pool()));
    rt::roc_masses_at(s.sample(), ranks, estimator, times, heap.pool(), together);
    for (size_t j = 0; j < 2; ++j) {
      ASSERT_EQ(together[j].cases.size(), one_at_a_time[j].cases.size());
      for (size_t r = 0; r < together[j].cases.size(); ++r) {
        ASSERT_EQ(together[j].cases[r], one_at_a_time[j].cases[r]) << "t " << times[j] << ", threads " << threads;
        ASSERT_EQ(together[j].controls[r], one_at_a_time[j].controls[r]) << "t " << times[j] << ", threads " << threads;
      }
    }
  }
  rt::set_roc_thread_source(nullptr);
}

}  // namespace
