// The FIRTH members of the evaluator families over the sorted risk-set
// records: the penalised BRESLOW likelihood log L + 1/2 ln det I for the
// callers that reach it through the state's slots (profile-likelihood
// limits through `loglik_value`, restricted refits through
// `loglik_subset`). Records weigh FREQ x WEIGHT.
//
// Each evaluation fills and sweeps the members' own derivative block and
// pivot marks (`firth_member_block`, `firth_member_status`), never the
// fit's: the fit's bordered block, covariance and pivot marks stay as the
// fit left them.
//   - evaluate_firth_value sets `log_likelihood` to the penalised log
//     likelihood at `beta` (all p design columns);
//   - evaluate_firth_subset stores (does not add) the penalised value over
//     the `parameter_subset` columns into *value and, when `gradient` is
//     given, its gradient, and with `hessian` too the unpenalised
//     information, packed. With an empty subset the value is log L alone.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

void evaluate_firth_value(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_firth_subset(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);

// The same over per-event risk sets (covariates that depend on the time,
// counting-process input outside the paired layout).
void evaluate_firth_value_td(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_firth_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
