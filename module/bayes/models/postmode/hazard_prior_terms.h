// The hazard prior's part of the posterior-mode search's objective: H, the
// negative log density without constants of the prior of the J interval
// parameters (hazards lambda_k, or log hazards alpha_k under LOGHAZARD),
// by the prior's type:
//   0   improper (proportional to prod 1/lambda)   sum log lambda_k
//   1   gamma, shape a, inverse scale b             b sum lambda - (a - 1) sum log lambda
//   2   gamma, shapes a_k, inverse scale c          c sum lambda - sum (a_k - 1) log lambda_k
//   3   gamma, shapes a_k, inverse scales b_k       sum b_k lambda_k - sum (a_k - 1) log lambda_k
//   5   autoregressive gamma: lambda_1 as type 3, then lambda_k gamma with shape a_k and
//       inverse scale b_k / lambda_(k-1):           + sum_(k>=2) (log lambda_k + h_k - a_k log h_k),
//                                                   h_k = b_k lambda_k / lambda_(k-1)
//   6   type 5 with one shape and inverse scale
//   11 .. 15  the normal forms (normal_hazard_penalty)
//   others (4 uniform, 10 uniform on the log scale)   0
#pragma once

#include "frontend/procedure_state.h"

// H at the first J values of `x`; the covariance forms read the factor the
// search made of the prior covariance (BAYES record's mode work).
double hazard_prior_terms(ProcedureState* state, const double* x);
