// The score residuals of the EVENTCODE= model at the estimates, stratum by
// stratum, and their cross-product, the middle matrix of the robust
// covariance. For record i of time T_i, entry time e_i (none without entry
// times), risk r_i = exp(eta_i), weight w_i = FREQ x WEIGHT, censoring
// weight G_i, and the stratum's event times t_k of the cause (weight d_k,
// risk-set sum S0_k, mean row xbar_k, censoring survival G_k):
//   U_i = [event] (x_i - xbar(T_i))
//       - r_i sum_{e_i < t_k <= T_i} (d_k / S0_k) (x_i - xbar_k)
//       - [competing] r_i sum_{t_k > T_i} (G_k / G_i) (d_k / S0_k) (x_i - xbar_k)
//       + sum_{e_i < u <= T_i} (c(u) / n(u)^2) q(u)  -  [censored at T_i] q(T_i) / n(T_i)
// the last line the influence of the estimated censoring survival, over
// the stratum's censoring times u with c(u) censorings and n(u) at risk, where
//   q(u) = - sum_{j competing, T_j < u} (w_j r_j / G_j) sum_{t_k >= u} G_k (d_k / S0_k) (x_j - xbar_k).
// The middle matrix is M = sum_i w_i U_i U_i', or under COVS(AGGREGATE)
// the sum over the stratum's subjects of the outer product of their
// records' sum of w_i U_i.
//
// Every sum over a run of event times or censoring times is taken from a
// tree of partial sums (numeric/row_sum_tree.h) of terms formed once per
// stratum, and q from running sums over the competing records in
// ascending time, with the rows centred on the stratum's means: a record
// costs a few searches, not a walk over the times. When programming
// statements compute the covariates from the time, x_i and r_i belong to
// each event time, and the sums are walked term by term.
#pragma once

#include "frontend/ground/procedure_state.h"

struct StratumNode;

// Adds the stratum's part to the packed middle matrix `middle` (p(p+1)/2),
// keeping the residuals in the stratum's terms when `keep` asks. False
// after a work array could not be had (code 116 raised).
bool accumulate_competing_residuals(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, StratumNode* stratum, double* middle, bool keep);
