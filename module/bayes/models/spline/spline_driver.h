// The spline-baseline BAYES model of one BY group (spline_driver.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

void run_bayes_spline_analysis(ProcedureState* state);
