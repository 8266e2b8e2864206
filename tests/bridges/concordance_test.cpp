// Harrell's and Uno's concordance against R's survival package (computed
// once by tools/concordance_marker_reference.R, values stored here) on the
// bundled data with a covariate as the risk score, and the tie rules on a
// fixture counted by hand.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "bridges/concordance.h"
#include "roc_fixture.h"

namespace {

using roc_test::HeapPool;
using roc_test::Subjects;

// lung (the rows with ph_ecog), event = status 2, markers age and ph_ecog;
// with `weighted` the frequency weights 1 + row mod 3 of the script.
Subjects lung_subjects(bool weighted) {
  const auto c = roc_test::read_columns("lung.csv", {"time", "status", "age", "ph_ecog"});
  Subjects s;
  for (size_t i = 0; i < c[0].size(); ++i) s.add(c[0][i], c[1][i] == 2, weighted ? 1 + (i + 1) % 3 : 1, {c[2][i], c[3][i]});
  s.sort_by_time();
  return s;
}

// veteran, marker -karno: a higher Karnofsky score predicts longer survival.
Subjects veteran_subjects() {
  const auto c = roc_test::read_columns("veteran.csv", {"time", "status", "karno"});
  Subjects s;
  for (size_t i = 0; i < c[0].size(); ++i) s.add(c[0][i], c[1][i] == 1, 1, {-c[2][i]});
  s.sort_by_time();
  return s;
}

struct Reference {
  const char* what;
  Subjects (*subjects)();
  size_t marker;
  double tau;       // -1: every event
  bool uno;
  double c;         // R's concordance()
  double se;        // sqrt of its var (Harrell's only: the IJ variance)
};

Subjects lung_plain() { return lung_subjects(false); }
Subjects lung_weighted() { return lung_subjects(true); }

// Harrell's C and its standard error depend only on the order of the
// scores, so they agree with R to rounding. Uno's C agrees as well: R
// takes the censoring survival just before each event time and counts a
// censoring after the events at its time, as this system does (the
// published formula takes G(T_i) and gives the same value when no
// censoring shares a time with an event). A frequency weight stands for
// that many identical subjects, so the weighted references are R's values
// on the rows repeated (R's own weights= are case weights, whose jackknife
// variance sums w^2 U^2 where frequencies sum w U^2).
const Reference kReferences[] = {
    {"lung age", lung_plain, 0, -1, false, 0.55114469095871033, 0.025319116850321732},
    {"lung ph_ecog (heavy ties)", lung_plain, 1, -1, false, 0.60446252590084404, 0.023901526915260266},
    {"lung age, frequency weights", lung_weighted, 0, -1, false, 0.55727877134993153, 0.017205062538070536},
    {"lung age, events up to 365", lung_plain, 0, 365, false, 0.55111438068770102, 0.02700398588698916},
    {"veteran karno", veteran_subjects, 0, -1, false, 0.70927987278509774, 0.02255871719172662},
    {"lung age, Uno at 365", lung_plain, 0, 365, true, 0.54944679869127544, 0},
    {"lung age, Uno at 600", lung_plain, 0, 600, true, 0.55066829359446978, 0},
    {"lung age, Uno at 365, weights", lung_weighted, 0, 365, true, 0.55847603667101464, 0},
    {"veteran karno, Uno at 200", veteran_subjects, 0, 200, true, 0.70467426178600734, 0},
};

TEST(Concordance, AgreesWithTheSurvivalPackage) {
  HeapPool heap;
  for (const Reference& r : kReferences) {
    SCOPED_TRACE(r.what);
    const Subjects s = r.subjects();
    rt::MarkerRanks ranks(heap.pool());
    rt::rank_markers(s.markers[r.marker], heap.pool(), &ranks);
    if (r.uno) {
      EXPECT_NEAR(rt::uno_concordance(s.sample(), s.weight, ranks, r.tau, heap.pool()).estimate(), r.c, 1e-12);
      continue;
    }
    std::vector<double> influence(s.size());
    const rt::ConcordanceSums sums = rt::harrell_concordance(s.sample(), ranks, r.tau, heap.pool(), influence);
    EXPECT_NEAR(sums.estimate(), r.c, 1e-12);
    EXPECT_NEAR(std::sqrt(rt::influence_variance(s.sample(), influence, {})), r.se, 1e-10);
  }
}

// Five subjects counted by hand. Times 1 (event, score 3), 2 (event, 1),
// 2 (censored, 2), 2 (event, 5), 4 (censored, 2). Comparable pairs, the
// earlier failure first: (1,2e) (1,2c) (1,2e') (1,4): scores 3 against 1,
// 2, 5, 2: concordant 3, discordant 1; (2e,2c) and (2e',2c): 1 < 2
// discordant, 5 > 2 concordant; the two events at 2 are not comparable;
// (2e,4) 1 < 2 discordant, (2e',4) 5 > 2 concordant. So c = 5, d = 3,
// C = 5/8; a tie on the score counts one half.
TEST(Concordance, CountsTheTieRulesByHand) {
  HeapPool heap;
  Subjects s;
  s.add(1, true, 1, {3});
  s.add(2, true, 1, {1});
  s.add(2, false, 1, {2});
  s.add(2, true, 1, {5});
  s.add(4, false, 1, {2});
  rt::MarkerRanks ranks(heap.pool());
  rt::rank_markers(s.markers[0], heap.pool(), &ranks);
  rt::ConcordanceSums sums = rt::harrell_concordance(s.sample(), ranks, -1, heap.pool(), {});
  EXPECT_EQ(sums.concordant, 5);
  EXPECT_EQ(sums.discordant, 3);
  EXPECT_EQ(sums.tied, 0);
  EXPECT_DOUBLE_EQ(sums.estimate(), 5.0 / 8);

  // The first subject's score tied with the censored ones: (1,2c) and
  // (1,4) become ties, C = (3 + 2/2) / 8.
  s.markers[0][0] = 2;
  rt::rank_markers(s.markers[0], heap.pool(), &ranks);
  sums = rt::harrell_concordance(s.sample(), ranks, -1, heap.pool(), {});
  EXPECT_EQ(sums.tied, 2);
  EXPECT_DOUBLE_EQ(sums.estimate(), 4.0 / 8);
  // Only the event at time 1 is counted up to tau = 1.5: 1 concordant,
  // 1 discordant (against 5), 2 tied.
  sums = rt::harrell_concordance(s.sample(), ranks, 1.5, heap.pool(), {});
  EXPECT_DOUBLE_EQ(sums.estimate(), 0.5);
}

}  // namespace
