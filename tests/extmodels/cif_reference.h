// Independent computations for the cumulative incidence of the
// subdistribution hazard model, written from the definitions for the tests
// (subjects of weight 1, no entry times), with the risk sets and censoring
// survival of fine_gray_reference.h. Direct sums over all subjects at
// every time: slow, and plain to check.
#pragma once

#include <vector>

#include "tests/extmodels/fine_gray_reference.h"

// The score residual of each subject at beta: its event term, less its
// part of each event time's compensator (a competing subject's later parts
// weighted by G(t)/G(T_i)), plus the term of the estimated censoring
// survival,
//   sum_{u <= T_i} c(u)/n(u)^2 q(u) - [censored] q(T_i)/n(T_i),
//   q(u) = - sum_{competing j, T_j < u} (exp(eta_j)/G_j) sum_{t_k >= u} G_k (d_k/S0_k)(x_j - xbar_k),
// over the censoring times u with c(u) censored and n(u) at risk.
std::vector<std::vector<double>> competing_score_residuals(const std::vector<CompetingSubject>& subjects,
                                                           const std::vector<double>& beta);

// The mean design row of the risk set of event time t at beta.
std::vector<double> risk_set_mean(const std::vector<CompetingSubject>& subjects, const std::vector<double>& beta,
                                  double t);

// The inverse of the information of the log partial likelihood at beta.
std::vector<std::vector<double>> model_covariance(const std::vector<CompetingSubject>& subjects,
                                                  const std::vector<double>& beta);

// Whether an influence carries kappa_i, the term of the estimated
// censoring survival. Without it the influence is that of a known G: the
// tests use it only to find where the term matters.
enum class CensoringTerm { kIncluded, kLeftOut };

// The influence of each subject on r Lambda0(t) for the covariate set x
// (r = exp(x'beta)): r (psi_i - kappa_i) + h' V U_i, with psi_i its
// counting term less its share of the compensators, kappa_i the censoring
// survival's term, h the derivative of r Lambda0(t) in beta, V the model
// covariance and U_i the score residual. The variance of the estimate is
// the sum of their squares.
std::vector<double> cumulative_incidence_influences(const std::vector<CompetingSubject>& subjects,
                                                    const std::vector<double>& beta, const std::vector<double>& x,
                                                    double t, CensoringTerm term = CensoringTerm::kIncluded);
