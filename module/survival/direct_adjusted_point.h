// One point of a direct-adjusted survival curve: the weighted average, over
// the rows of a group, of the predicted survival curves at event time t of
// a stratum, with its delta-method standard error. For centred rows
// (x~_i, o~_i, w_i), r_i = exp(b'x~_i + o~_i) and S_i = exp(-r_i Lambda0(t)):
//   S_bar = sum w_i S_i / W                                   (W = sum w_i)
//   g_k   = sum w_i r_i S_i (Q_k(t) - Lambda0(t) x~_ik)       (dS_bar W / db_k)
//   a     = sum w_i r_i S_i
//   se    = sqrt(g' Sigma g + a^2 V0(t)) / W
// with Lambda0, V0 and Q the stratum's cumulated baseline terms at t (the
// record layout of survival/covariate_set_curves.h) and Sigma the packed
// covariance of the estimates. The first term carries the uncertainty of
// b, the second that of the baseline hazard at b.
//
// Rows with the same r_i have the same S_i at every t, so the sums are
// taken over the distinct risks of the rows, each with its rows' weight
// total W_r and weighted row sum X_r = sum w_i x~_i:
//   S_bar W = sum_r W_r S_r,   a = sum_r W_r r S_r,
//   g_k     = sum_r r S_r (W_r Q_k(t) - Lambda0(t) X_rk),
// one exponential per distinct risk at each point instead of two per row.
#pragma once

#include <cstdint>

#include "survival/confidence_limits.h"

struct AdjustedPoint {
  double survival;        // S_bar
  double std_error;       // of S_bar
  double weighted_risk;   // a
};

// The rows of a group gathered by their relative risk, in ascending risk.
struct AdjustmentRisks {
  double* risks;          // r, `count` of them
  double* weights;        // W_r
  double* row_sums;       // X_r, p doubles per risk
  int64_t count;
};

// A row's risk, as its bits, for ordering the rows by risk.
struct RowRisk {
  uint64_t bits;
  int64_t row;
};

// Gathers `n` rows of p + 2 doubles (the centred design row, the centred
// offset, the weight) into `out`, whose arrays hold room for n risks;
// `order` holds n entries.
void gather_adjustment_risks(int32_t p, const double* rows, int64_t n, const double* beta, RowRisk* order,
                             AdjustmentRisks* out);

// `gradient` receives g (p doubles); `work` holds p doubles.
AdjustedPoint compute_adjusted_point(int32_t p, const AdjustmentRisks& risks, double total_weight,
                                     const double* record, const double* sigma, double* gradient, double* work);

// The survival slots of the baseline row for an adjusted point: time,
// survival, standard error, the limits of `limits`, log S and log(-log S)
// (missing where S is 0 or 1, which have no finite value).
void write_adjusted_row(const AdjustedPoint& point, double time, double z, ConfidenceLimitFn limits, double* row);
