// Robust (infinitesimal jackknife) standard errors of the covariate-set
// curves: per subject, its influence on the baseline cumulative hazard at
// each event time of its stratum, Psi_k, and on the coefficients, V U (U
// its score residual, V the covariance of the estimates). For a covariate
// set with relative risk rr and h_k = Q(t_k) - Lambda0(t_k) (x - m) at the
// k-th event time, the robust standard error of the cumulative hazard is
//   g_k = rr sqrt(sum over subjects i of (Psi_ik - h_k . (V U)_i)^2).
//
// Influence of an observation (time T, entry E, weight w, centred row x,
// risk r = exp(b'x)) under the Breslow-type estimators, from the stratum's
// per-event-time records before they are cumulated (field 1 the weighted
// events d, 4 the reciprocal risk sum 1/S0, 5.. the risk-weighted mean row
// xbar): at every event time t_k with E < t_k <= T
//   Psi_k -= w r d / S0^2,   U -= w r d / S0 (x - xbar_k),
// and an event adds its own jump at T: Psi_k(T) += w / S0, U += w (x - xbar).
// Under the tie-corrected estimator the m tied events of t_k leave the risk
// set a share at a time: for j = 0 .. m-1, f = j/m, D_j = S0 - f S0D,
// xbar_j = (S1 - f S1D) / D_j and c_j = d / (m D_j) (S0D and S1D the events'
// own risk sums, records of 2p + 8 doubles: p+5 m, p+6 S0D, p+7.. S1D):
//   at risk, not an event at t_k:  Psi_k -= w r c_j / D_j,
//                                  U -= w r c_j (x - xbar_j);
//   an event at t_k:               Psi_k += (w/m) / D_j - w r (1 - f) c_j / D_j,
//                                  U += (w/m - w r (1 - f) c_j) (x - xbar_j).
// Psi is then cumulated over k.
#pragma once

#include <cstdint>

struct InfluenceObservation {
  double time;
  double entry;        // below every event time without delayed entry
  double weight;       // FREQ x WEIGHT
  double risk;         // exp of the centred linear predictor
  bool event;
  const double* row;   // the centred design row, p values
};

// Adds one observation's increments to `psi` (n doubles, one per event time)
// and `u` (p doubles). `summaries`: the stratum's n records of `width`
// doubles, ascending time, not yet cumulated. `x_work` holds p doubles
// (the tie-corrected means).
void add_observation_influence(int32_t p, const double* summaries, int32_t n, int32_t width, bool tie_corrected,
                               const InfluenceObservation& observation, double* psi, double* u, double* x_work);

// Ends a subject: Psi becomes its running sums and U becomes V U (`v` the
// full p x p covariance, row-major; `work` p doubles).
void finish_subject_influence(int32_t p, int32_t n, const double* v, double* psi, double* u, double* work);

// The stratum's influence sums, which serve every covariate set: with W_i =
// (V U)_i, per event time A_k = sum_i Psi_ik^2 and B_k = sum_i Psi_ik W_i,
// and M = sum_i W_i W_i', so that
//   g_k^2 / rr^2 = sum_i (Psi_ik - h_k . W_i)^2 = A_k - 2 h_k . B_k + h_k' M h_k.
// They take n (p + 1) + p^2 doubles (A, then B row by row, then M full,
// row-major), where the subjects' records would take subjects x (n + p).
int64_t influence_sums_length(int32_t p, int32_t n);
// Adds one finished subject record (Psi_1 .. Psi_n, then V U) to the sums.
void add_subject_influence(int32_t p, int32_t n, const double* record, double* sums);

// g_k from the sums, `h` the covariate set's vector at event time k
// (0-based).
double robust_curve_std_error(int32_t p, double rr, const double* h, const double* sums, int32_t n, int32_t k);

// The same with h formed from the k-th cumulated record of the stratum
// (survival/covariate_set_curves.h) and dx = m - x: h = Q + Lambda0 dx
// (`h_work` p doubles).
double robust_record_std_error(int32_t p, double rr, const double* record, const double* dx, const double* sums,
                               int32_t n, int32_t k, double* h_work);
