// The routines of later subsystems that the fit calls after a fit or at
// its start, by the names and signatures those subsystems give them. The
// source that defines each one includes this header, so that the
// definition is checked against the declaration; those still to be built
// are placeholders in pending_postfit.cpp that end the step.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The fit's tables (post-fit inference): the complete report (mode 1), the
// fit statistics and global tests only (mode 2), or what follows them
// (mode 0); the iteration history of the fit just made; the HAZARDRATIO
// tables.
int32_t print_fit_results(ProcedureState* state, int32_t mode);
int32_t print_iteration_history(ProcedureState* state);

// The blocked per-event-time rows after a fit (fit/risk_set_blocks.h), the
// robust sandwich covariance (COVS) and its null-model information, the
// score-residual data set of the group's final fit (OUTSCORES=), the
// competing-risks work after a fit, and the best-subset search of
// SELECTION=SCORE.
void write_risk_set_blocks(ProcedureState* state, RiskSetBlockFile* file);
void compute_sandwich_covariance(ProcedureState* state);
void store_null_robust_information(ProcedureState* state);
void write_score_residual_rows(ProcedureState* state);
void run_competing_risks_postfit(ProcedureState* state);
// `work_limit`: the units of work after which the search stops; 0 for the
// bound users are told of (selection/best_subset_bounds.h).
void run_best_subsets(ProcedureState* state, double* derivative_block, double work_limit = 0);
// FORWARD, BACKWARD and STEPWISE selection (selection/effect_selection.h),
// run after the null model was evaluated (the derivative block holds it).
// Returns the result of the last fit (0 converged, 1 iteration limit, 2 no
// acceptable step), or -1 when no fit was made.
int32_t run_effect_selection(ProcedureState* state, LoglikNewtonFn evaluator);
