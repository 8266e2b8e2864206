// The Newton evaluators of the four TIES= methods (newton_evaluators.cpp),
// each over the records of one time form: the plain records of a single
// time, or (_td) the risk sets per event time that counting-process input
// and programs that read the time need. Each writes `log_likelihood` and
// the whole derivative block at the coefficients (fit/newton_raphson.h has
// the contract).
#pragma once

#include "frontend/ground/procedure_state.h"

void evaluate_breslow_newton(ProcedureState* state, double* coefficients);
void evaluate_breslow_newton_td(ProcedureState* state, double* coefficients);
void evaluate_efron_newton(ProcedureState* state, double* coefficients);
void evaluate_efron_newton_td(ProcedureState* state, double* coefficients);
void evaluate_discrete_newton(ProcedureState* state, double* coefficients);
void evaluate_discrete_newton_td(ProcedureState* state, double* coefficients);
void evaluate_exact_newton(ProcedureState* state, double* coefficients);
void evaluate_exact_newton_td(ProcedureState* state, double* coefficients);

// The Newton evaluator of the TIES= method for the step's data layout
// (newton_evaluator_choice.cpp); null for a TIES= code outside 1 to 4.
LoglikNewtonFn newton_evaluator_for(const StepSettings* settings, const PreparedData* data);
