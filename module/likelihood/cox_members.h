// The value, subset and random-effect members of the BRESLOW, EFRON,
// DISCRETE and EXACT evaluator families over the sorted risk-set records
// (one record per observation in descending time, or the paired layout
// with its entry records) and over per-event risk sets. They compute the likelihood of the fit's Newton evaluators
// (likelihood/cox_likelihood.h) for the callers that reach it through the state's
// slots: profile-likelihood limits and samplers (value), restricted refits
// (subset), the start-vector check and frailty fits (random).
//
// Conventions of the families:
//   - value members set `log_likelihood` to log L at `beta` (p coefficients
//     in design-column order); the unweighted member weighs records by FREQ
//     alone, the weighted one by FREQ x WEIGHT (DISCRETE and EXACT have no
//     WEIGHT);
//   - subset members take one coefficient per member of the state's
//     `parameter_subset` (the other design columns count as 0) and add log
//     L, its gradient (when `gradient` is not null) and the observed
//     information, minus the Hessian of log L, packed (when `hessian` is
//     not null; it needs a gradient) to what the caller zeroed;
//   - random members do the same over the fixed effects (the columns of the
//     RandomEffectSpec's `fixed_subset`, or every design column) followed by
//     one random effect per level of the RANDOM effect; without a
//     RandomEffectSpec they run over every design column.
// Each returns 0 (subset and random). The DISCRETE members work in
// logarithms whatever LOGSCALE says. An EXACT member whose integral fails
// leaves the missing value as its value (likelihood/evaluation_failure.h); no
// other member writes a message.
//
// The members ending in _td read per-event risk sets (covariates that
// depend on the time, counting-process input outside the paired layout);
// the BRESLOW and EFRON value members weigh records by FREQ x WEIGHT. A failed run of
// the programming statements is reported (dataprep/per_event_risk_sets.h).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

void evaluate_breslow_value(ProcedureState* state, double* beta, int32_t unused);
void evaluate_breslow_value_weighted(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_breslow_subset(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);
int32_t evaluate_breslow_random(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);

void evaluate_efron_value(ProcedureState* state, double* beta, int32_t unused);
void evaluate_efron_value_weighted(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_efron_subset(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);
int32_t evaluate_efron_random(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);

void evaluate_breslow_value_td(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_breslow_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                   double* hessian);
int32_t evaluate_breslow_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                   double* hessian);
void evaluate_efron_value_td(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_efron_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
int32_t evaluate_efron_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);

void evaluate_discrete_value(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_discrete_subset(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
int32_t evaluate_discrete_random(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);

void evaluate_exact_value(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_exact_subset(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);
int32_t evaluate_exact_random(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);

void evaluate_discrete_value_td(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_discrete_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                    double* hessian);
int32_t evaluate_discrete_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                    double* hessian);
void evaluate_exact_value_td(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_exact_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
int32_t evaluate_exact_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
