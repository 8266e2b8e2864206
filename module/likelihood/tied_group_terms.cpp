// The closing terms of one tied group, shared by the passes over sorted
// records and over per-event risk sets. With the sums held relative to
// exp(shift), ln S0 comes back as shift + ln S0 and the ratios need no
// correction.
//
// EFRON, for a group whose events have FREQ total F and FREQ x WEIGHT total
// W, M = the integer part of F, mean event weight wbar = W / F and
// phi_j = j / F:
//   log L -= wbar sum_{j<M} [shift + ln(S0 - phi_j T0)]
//   U     -= wbar sum_j m_j,   m_j = (S1 - phi_j T1) / (S0 - phi_j T0)
//   I     += wbar sum_j [(S2 - phi_j T2) / (S0 - phi_j T0) - m_j m_j']
// so the j-th of d tied events sees the risk set less j/d of the tied
// events' own risk.
//
// A group is closed in time that does not grow with its events: with
// r_j = 1 / (S0 - phi_j T0), the sums over j are
//   sum_j m_j                 = S1 sum r_j - T1 sum phi_j r_j
//   sum_j (S2 - phi_j T2) r_j = S2 sum r_j - T2 sum phi_j r_j
//   sum_j m_j m_j'            = a V V' + b (V T1' + T1 V') + c T1 T1'
// where V = S1 - T1 (the risk set less the tied events), m_j = r_j (V +
// (1 - phi_j) T1), and a, b, c the sums of r_j^2 times 1, (1 - phi_j) and
// (1 - phi_j)^2: positive terms, so the scalar sums lose nothing to
// cancellation.
//
// The kernels here keep no flag watch of their own: every pass that calls
// them holds one MaskedBlasCall over its records.
#include "likelihood/tied_group_terms.h"

#include <algorithm>
#include <cmath>

namespace {

double* between_part(const LikelihoodTargets& targets) {
  return targets.between != nullptr ? targets.between : targets.information;
}

}  // namespace

void add_event_terms(const LikelihoodTargets& targets, const double* z, int32_t k, double w, double eta) {
  *targets.value += w * eta;
  if (targets.gradient != nullptr) add_scaled_unwatched(targets.gradient, z, k, w);
}

double close_breslow_group(RiskSums& sums, double event_weight, double shift, double* mean,
                           const LikelihoodTargets& targets) {
  const int32_t k = sums.k;
  sums.settle();
  if (*sums.s0 < kRiskSumFloor) {
    *sums.s0 = kRiskSumFloor;
    sums.floored = true;
  }
  const double s0 = *sums.s0;
  *targets.value -= event_weight * (shift + std::log(s0));
  if (sums.order >= 1) {
    scale_vector(mean, sums.s1, k, 1.0 / s0);
    add_scaled_unwatched(targets.gradient, mean, k, -event_weight);
  }
  if (sums.order >= 2) {
    packed_rank1_update(mean, k, -event_weight, targets.information);
    add_scaled_unwatched(between_part(targets), sums.s2, static_cast<int32_t>(packed_triangle_count(k)),
                         event_weight / s0);
  }
  return event_weight / s0;
}

double close_efron_group(RiskSums& risk, RiskSums& tied, const TiedEvents& events, double shift, double* mean,
                         const LikelihoodTargets& targets) {
  const int32_t k = risk.k;
  risk.settle();
  tied.settle();
  const int32_t terms = static_cast<int32_t>(events.freq);
  if (terms <= 0) return 0.0;
  const double mean_weight = events.weight / events.freq;
  double sum_r = 0.0, sum_phi_r = 0.0, a = 0.0, b = 0.0, c = 0.0;
  for (int32_t j = 0; j < terms; ++j) {
    const double phi = j / events.freq;
    const double denominator = *risk.s0 - phi * *tied.s0;
    // A risk set that underflowed leaves nothing to divide by: the
    // reciprocal is capped instead, and the walk warns.
    const bool floored = denominator < kRiskSumFloor;
    risk.floored |= floored;
    const double r = floored ? kRiskSumReciprocalCap : 1.0 / denominator;
    *targets.value += mean_weight * (std::log(r) - shift);
    sum_r += r;
    sum_phi_r += phi * r;
    const double rest = 1.0 - phi;
    a += r * r;
    b += rest * r * r;
    c += rest * rest * r * r;
  }
  if (risk.order >= 1) {
    add_scaled_unwatched(targets.gradient, risk.s1, k, -mean_weight * sum_r);
    add_scaled_unwatched(targets.gradient, tied.s1, k, mean_weight * sum_phi_r);
  }
  if (risk.order >= 2) {
    const int32_t packed = static_cast<int32_t>(packed_triangle_count(k));
    add_scaled_unwatched(between_part(targets), risk.s2, packed, mean_weight * sum_r);
    add_scaled_unwatched(targets.information, tied.s2, packed, -mean_weight * sum_phi_r);
    add_multiple(mean, risk.s1, tied.s1, k, -1.0);
    add_rank1_unwatched(mean, k, -mean_weight * a, targets.information);
    add_rank2_unwatched(mean, tied.s1, k, -mean_weight * b, targets.information);
    add_rank1_unwatched(tied.s1, k, -mean_weight * c, targets.information);
  }
  return mean_weight * sum_r;
}
