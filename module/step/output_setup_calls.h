// The routines of the subsystems that the output set-up calls
// (frontend/statements/output_setup.h), as both roads of the step set their
// output up: the normal road and the alternative engine's.
#pragma once

#include "bayes/analysis/bayes_inputs.h"
#include "extmodels/censoring_survival.h"
#include "frontend/statements/output_setup.h"
#include "inference/bridge_access.h"
#include "likelihood/evaluator_selectors.h"
#include "likelihood/newton_evaluators.h"

inline constexpr OutputSetupCalls kOutputSetupCalls{
    &install_event_time_hook, &make_postfit_model_access, &select_loglik_value, &select_loglik_subset,
    &select_loglik_random,    &newton_evaluator_for,      &bind_bayes_inputs};
