// The tables that the fit-results report (fit_results_report.cpp) writes,
// each built in a file of its own beside it (global_tests_table.cpp,
// parameter_estimates_table.cpp, covariance_tables.cpp, the Type 3 tests,
// hazard_ratios.cpp), by covariance kind (0 model-based, 1 sandwich;
// `two_tables` when both kinds are printed).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// FitStatistics: -2 LOG L, AIC and SBC without covariates and with the
// model's log likelihood and its number of parameters (d events for SBC).
void print_fit_statistics(const PreparedData* data, const FitState* fit, OutputSetup* output, double log_likelihood,
                          int32_t parameters);
// GlobalTests: the likelihood-ratio, score and Wald tests of beta = 0.
// `model_based` and `sandwich` are the covariance kinds printed.
int32_t print_global_tests(ProcedureState* state, int32_t model_based, int32_t sandwich);
// ParameterEstimates. Returns 1 when some effect in the model has no
// hazard ratio.
int32_t print_parameter_estimates(ProcedureState* state, const double* covariance, int32_t kind, int32_t two_tables);
// CovB and CorrB (COVB, CORRB).
int32_t print_covb_corrb(ProcedureState* state, const double* covariance, int32_t kind, int32_t two_tables);

// Type 3 tests: Wald tests from a covariance matrix (the general form for
// less-than-full-rank coding), and the likelihood-ratio and score tests by
// restricted refits.
void print_type3_wald(ProcedureState* state, const double* covariance, int32_t kind, int32_t two_tables);
void print_type3_wald_general(ProcedureState* state, const double* covariance, int32_t kind, int32_t two_tables);
void run_type3_refit_tests(ProcedureState* state);
void run_type3_refit_tests_general(ProcedureState* state);
// The HAZARDRATIO tables of the fitted model.
void print_hazard_ratios(ProcedureState* state);
