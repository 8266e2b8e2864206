// The members of the evaluator families that are still to be built: the
// FIRTH, DISCRETE and EXACT members, over sorted and over per-event risk
// sets. The selectors install them by their names; until each is
// built it is a placeholder that ends the step (frontend/pending_likelihood.cpp).
#pragma once

#include <cstdint>

#include "frontend/procedure_state.h"

void evaluate_firth_value(ProcedureState* state, double* beta, int32_t unused);
void evaluate_firth_value_td(ProcedureState* state, double* beta, int32_t unused);
void evaluate_discrete_value(ProcedureState* state, double* beta, int32_t unused);
void evaluate_discrete_value_td(ProcedureState* state, double* beta, int32_t unused);
void evaluate_exact_value(ProcedureState* state, double* beta, int32_t unused);
void evaluate_exact_value_td(ProcedureState* state, double* beta, int32_t unused);
int32_t evaluate_firth_subset(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);
int32_t evaluate_firth_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
int32_t evaluate_discrete_subset(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
int32_t evaluate_discrete_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                    double* hessian);
int32_t evaluate_exact_subset(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);
int32_t evaluate_exact_subset_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
int32_t evaluate_discrete_random(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
int32_t evaluate_discrete_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                    double* hessian);
int32_t evaluate_exact_random(ProcedureState* state, double* point, double* value, double* gradient, double* hessian);
int32_t evaluate_exact_random_td(ProcedureState* state, double* point, double* value, double* gradient,
                                 double* hessian);
