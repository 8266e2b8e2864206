// The piecewise-exponential model of the BAYES statement: the baseline
// hazard is constant, lambda_j, on each interval j, and record i has the
// hazard lambda_j exp(eta_i) while it is at risk there. With d_j the
// interval's events (FREQ x WEIGHT) and E_j its exposure
// (interval_exposures.h) the log likelihood is
//   log L = sum over events of w_i eta_i + sum_j (d_j log lambda_j - lambda_j E_j)
// on the hazard scale, and with d_j alpha_j - exp(alpha_j) E_j on the
// log-hazard scale (alpha_j = log lambda_j). The parameter vector holds the
// J interval parameters, then the p coefficients.
//
// Its maximum over the hazards at given coefficients is lambda_j = d_j / E_j,
// which leaves the profile log likelihood of the coefficients
//   log L(b) = sum over events of w_i eta_i - sum_{j: d_j > 0} d_j log E_j(b)
// (less the constant sum_j (d_j log d_j - d_j)), fitted by Newton-Raphson;
// the initial estimates then recover the hazards and the joint covariance.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The Newton evaluator of the profile likelihood, with one time per record
// or with entry times alike.
void evaluate_piecewise_newton(ProcedureState* state, double* coefficients);
// The samplers' value-only members (BayesSettings `loglik_value`), on the
// hazard and the log-hazard scale.
void evaluate_piecewise_value(ProcedureState* state, double* point, int32_t unused);
void evaluate_piecewise_log_value(ProcedureState* state, double* point, int32_t unused);
// The pieces of the value: an interval's term d_j log lambda_j - lambda_j
// E_j (d_j alpha_j - exp(alpha_j) E_j on the log-hazard scale; no log term
// without events); log L at `point` (K interval parameters, then the
// coefficients) from the intervals' exposures at its coefficients and the
// events' sum of w eta, the intervals summed from the last down as the
// value members sum them; and those exposures at `coefficients` (into K
// doubles), returning the events' sum of w eta.
double piecewise_interval_value(double d, double theta, double exposure, bool log_scale);
double piecewise_value_from_exposures(const BayesSettings* bayes, const double* point, const double* exposures,
                                      double event_eta_sum);
double piecewise_exposures(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                           BayesRun* bayes_run, const double* coefficients, double* exposures);
// The subset member (ProcedureState `loglik_subset`) that the Zellner
// prior's posterior-mode search calls: `point` holds the K interval
// parameters, then the coefficients of the state's parameter subset (the
// others are 0); the value, and with `gradient` its K + m derivatives (no
// Hessian). It works in the BayesSettings `subset_point` (2 (K + p)
// doubles).
int32_t evaluate_piecewise_subset(ProcedureState* state, double* point, double* value, double* gradient,
                                  double* hessian);

// The full maximum-likelihood solution after the fit of the profile
// likelihood: into the BayesSettings `mle`, `sd`, `cov` (packed: the
// covariance over the estimable parameters) and `parm_mask` ('1'
// estimated, '0' not estimable, '2' an interval without events), on the
// scale of the interval parameters. False when its arrays cannot be had,
// or when an interval with events has no exposure left at the fitted
// coefficients (the group's analysis stops; a message says so).
bool estimate_piecewise_initial(ProcedureState* state);
