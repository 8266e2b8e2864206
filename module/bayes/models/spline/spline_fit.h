// The maximum-likelihood fit of the spline-baseline model (spline_fit.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The group's SplineModel with every design column and the start point;
// false when its arrays could not be had (the group's code is then 116).
bool build_spline_model(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data);
// Drops the design columns the start point's information cannot support.
// 0, or 1 (after a message, code 112) when the likelihood cannot be
// evaluated at the start.
int32_t screen_spline_columns(ProcedureState* state);
// The fit through the optimizer bridge: 0 with the estimate, its standard
// errors and covariance in the model (a run that did not converge, or a
// covariance that could not be computed, is warned of), or 1 (after a
// message, code 112) when the optimizer cannot run the problem.
int32_t fit_spline_model(ProcedureState* state);
