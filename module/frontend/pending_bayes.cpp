// Placeholder for the part of the Bayesian analyses still to be built: the
// frailty model's INITIAL= and INPUT= data sets. A step
// that names one ends with code 3000 and a message. Delete the placeholder
// when their binding lands.
#include "frontend/feature_not_available.h"
#include "frontend/statement_requests.h"
#include "frontend/subsystem_routines.h"

void bind_spline_and_frailty_data_sets(ProcedureState* state) {
  const BayesSettings* bayes = state->bayes;
  if (bayes->initial_data != nullptr || bayes->coeff_prior.prior_data != nullptr ||
      (bayes->hazard_prior != nullptr && bayes->hazard_prior->input_data != nullptr))
    end_step_feature_not_available(
        "Reading the INITIAL= and INPUT= data sets of the frailty BAYES model");
}
