// Cumulative/dynamic ROC curves of a risk score at a time t: the cases are
// the subjects with an event by t (T <= t), the controls those still
// event-free after it (T > t); at a cut c
//     sensitivity  Se(c, t) = P(eta > c | T <= t),
//     specificity  Sp(c, t) = P(eta <= c | T > t).
// Censoring hides whether a subject censored before t is a case or a
// control; the estimators differ in how they recover that:
//
//   KM (Heagerty, Lumley and Pepe, 2000): P(eta > c, T > t) =
//      S(t | eta > c) P(eta > c), with S(t | eta > c) the Kaplan-Meier
//      curve of the subjects scored above c, P the empirical share;
//   NNE (the same authors, after Akritas): each subject's own survival
//      S(t | eta_i) is the Kaplan-Meier curve of its neighbours, those whose
//      score's empirical distribution value lies within SPAN= of its own
//      (with ASYM the neighbourhood keeps its width 2 SPAN at the ends of
//      the range by shifting inwards); a subject then counts as a case with
//      weight 1 - S(t | eta_i) and as a control with S(t | eta_i);
//   IPCW (Uno et al., 2007): a case i with an event by t weighs
//      w_i / G(T_i-), G the censoring survival; the controls are the
//      subjects followed past t;
//   CD (Chambless and Diao's recursion, 2006): the Kaplan-Meier mass
//      S(t_k-) d_k / n_k of each event time t_k <= t is spread over the
//      scores of the subjects failing there, P(eta > c, T <= t) =
//      sum_k S(t_k-) d_k(c) / n_k, and P(eta <= c, T > t) is the empirical
//      P(eta <= c) less the mass of the failures scored <= c.
//
// Every estimator is brought to one form: a case mass and a control mass
// per distinct score (rank r), so that with A and B their totals
//     Se(c_k) = sum_{r > k} case_r / A,   Sp(c_k) = sum_{r <= k} control_r / B,
// and the area under the curve (the trapezoids between the cuts, a tie on
// the score counting one half) is
//     AUC = sum_r case_r (sum_{r' < r} control_r' + control_r / 2) / (A B).
// Without censoring before t, KM, IPCW and CD give the empirical curve, and
// the AUC is the Mann-Whitney statistic of the cases' scores against the
// controls'.
//
// KM and CD are not bound to the unit square: a mass can be negative (for
// CD where the Kaplan-Meier mass of a score's failures exceeds the score's
// empirical share, as happens late in follow-up when censoring has thinned
// the risk set; for KM where S(t | eta > c) P(eta > c) falls as the set
// grows), and then a rate or the area can leave [0, 1].
#pragma once

#include <cstdint>
#include <span>

#include "bridges/survival_sample.h"

namespace rt {

enum RocMethod : int32_t {
  kRocChamblessDiao = 1,
  kRocIpcw = 2,
  kRocKaplanMeier = 3,
  kRocNearestNeighbour = 4,
};

struct RocMasses {
  explicit RocMasses(HostPool* pool) : cases(PoolAllocator<double>(pool)), controls(PoolAllocator<double>(pool)) {}
  PoolVector<double> cases;     // per rank
  PoolVector<double> controls;  // per rank
  double case_total = 0;        // A
  double control_total = 0;     // B
};

// What an estimator needs beyond the sample and the scores.
struct RocEstimator {
  RocMethod method = kRocNearestNeighbour;
  double span = 0;             // NNE: the neighbourhood's half width on the distribution scale
  bool asymmetric = false;     // NNE: ASYM
  std::span<const double> weights;           // the subjects' weights (perturbed under resampling)
  std::span<const double> censoring_before;  // IPCW: G(T_i-) under those weights
};

// The keyword of the estimator under METHOD=: CD, IPCW, KM or NNE.
const char* roc_method_keyword(RocMethod method);

// The masses of the estimator's curve at time t. NNE shares its scores
// among as many threads as roc_threads() answers; the masses are the same
// on any number.
void roc_masses(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& estimator, double t,
                HostPool* pool, RocMasses* out);

// The same at each of `times` (ascending), out[j] at times[j]: NNE walks
// each score's neighbours once for all of them, with the masses that one
// time at a time gives.
void roc_masses_at(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& estimator,
                   std::span<const double> times, HostPool* pool, std::span<RocMasses> out);

// Se(c_k) and Sp(c_k) at each distinct score c_k (one per rank); NaN when
// there is no case (Se) or no control (Sp).
void roc_points(const RocMasses& m, std::span<double> sensitivity, std::span<double> specificity);

// The area under the curve, NaN when there is no case or no control.
double area_under_curve(const RocMasses& m);

// The lowest and the highest of the curve's defined Se and Sp over its
// cuts (0 and 1 when none is defined).
struct RocRateRange {
  double lowest = 0;
  double highest = 1;
};
RocRateRange roc_rate_range(const RocMasses& m);

// Whether the curve lies in the unit square: Se and Sp at every cut (where
// defined) and the area within [0, 1], up to the rounding of their sums.
bool roc_within_unit_square(const RocMasses& m);

// The default span of NNE for n subjects: 0.25 n^(-1/5).
double default_span(size_t n);

}  // namespace rt
