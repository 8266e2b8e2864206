// The concordance of a risk score with the observed times.
//
// A pair (i, j) is comparable when i had an event at T_i <= tau and j was
// still followed after it: T_j > T_i, or T_j = T_i with j censored. It is
// concordant when the earlier failure had the higher risk score
// (eta_i > eta_j), discordant when it had the lower, and tied on the score
// otherwise; pairs of events at one time are not comparable. With pair
// weights v_ij summed into c, d and t,
//     C = (c + t / 2) / (c + d + t).
// Harrell's C weighs each pair by the product of the frequency weights,
// v_ij = w_i w_j; Uno's C by w_i w_j / G(T_i-)^2, where G is the censoring
// survival (survival_sample.h), which removes the dependence on the
// censoring distribution.
//
// The pairs are counted in one pass down the times, each subject's score
// looked up among those still followed in a RankTree: O(n log n).
//
// The standard error of Harrell's C is the infinitesimal jackknife's:
// U_i = dC/dw_i = (c_i (1 - C) + t_i (1/2 - C) - C d_i) / (c + d + t),
// where c_i, d_i and t_i sum the partners' weights of the concordant,
// discordant and tied pairs that subject i belongs to (as the earlier
// failure or as the one followed longer), and var(C) = sum_i w_i U_i^2. The
// difference of two models' C on the same subjects has the influence
// U_a - U_b.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "bridges/survival_sample.h"

namespace rt {

struct ConcordanceSums {
  double concordant = 0;
  double discordant = 0;
  double tied = 0;   // tied on the risk score

  double comparable() const { return concordant + discordant + tied; }
  // NaN when no pair is comparable.
  double estimate() const {
    const double n = comparable();
    return n > 0 ? (concordant + 0.5 * tied) / n : std::numeric_limits<double>::quiet_NaN();
  }
};

// Whether subject i's event is counted: events at or before `tau`, every
// event when tau is negative.
inline bool counted_event(const SurvivalSample& s, size_t i, double tau) {
  return s.event[i] && (tau < 0 || s.time[i] <= tau);
}

// The pairs of events at or before `tau` (every event when tau is negative)
// with the weights w_i w_j factor_i; an empty `event_factor` is 1 for all.
ConcordanceSums count_concordance(const SurvivalSample& s, std::span<const double> weights,
                                  std::span<const double> event_factor, const MarkerRanks& ranks, double tau,
                                  HostPool* pool);

// The replicates of a resampling counted a few at a time, in one pass down
// the times with their rank trees side by side (rank_lanes_tree.h).
inline constexpr size_t kConcordanceLanes = 4;
using ConcordanceLanes = std::array<std::span<const double>, kConcordanceLanes>;

// count_concordance of each lane's `weights` and `event_factor` (not
// empty), with the same bits as a count of that lane alone.
std::array<ConcordanceSums, kConcordanceLanes> count_concordance_lanes(const SurvivalSample& s,
                                                                       const ConcordanceLanes& weights,
                                                                       const ConcordanceLanes& event_factor,
                                                                       const MarkerRanks& ranks, double tau,
                                                                       HostPool* pool);

// Harrell's C; with a non-empty `influence` (one per subject) also U_i.
ConcordanceSums harrell_concordance(const SurvivalSample& s, const MarkerRanks& ranks, double tau, HostPool* pool,
                                    std::span<double> influence);

// sum_i w_i (a_i - b_i)^2: the variance of C from its influence `a`, or of
// a difference of two C from theirs (an empty `b` is 0).
double influence_variance(const SurvivalSample& s, std::span<const double> a, std::span<const double> b);

// Uno's factors 1 / G(T_i-)^2, G taken with the subjects weighted by
// `weights`.
void uno_event_factors(const SurvivalSample& s, std::span<const double> weights, std::span<double> out);

// Uno's C with the subjects weighted by `weights` (the frequency weights,
// or perturbed ones).
ConcordanceSums uno_concordance(const SurvivalSample& s, std::span<const double> weights, const MarkerRanks& ranks,
                                double tau, HostPool* pool);

}  // namespace rt
