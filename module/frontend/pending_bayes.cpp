// Placeholders for the Bayesian analyses still to be built. Each ends the
// step with code 3000 and a message. Delete a placeholder when its analysis
// lands.
#include "frontend/feature_not_available.h"
#include "frontend/statement_requests.h"
#include "frontend/subsystem_routines.h"

void run_bayes_frailty_analysis(ProcedureState*) {
  end_step_feature_not_available("The Bayesian frailty analysis");
}

void bind_spline_data_sets(ProcedureState* state) {
  const BayesSettings* bayes = state->bayes;
  if (bayes->initial_data != nullptr || bayes->coeff_prior.prior_data != nullptr ||
      (bayes->hazard_prior != nullptr && bayes->hazard_prior->input_data != nullptr))
    end_step_feature_not_available("The INITIAL= and INPUT= data sets of the spline-baseline BAYES model");
}
