// The Bayesian shared-frailty analysis of one BY group, BAYES with a
// RANDOM statement (frailty_driver.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

void run_bayes_frailty_analysis(ProcedureState* state);
