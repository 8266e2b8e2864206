// The host objects of a running Bayesian frailty analysis, which the end
// of a step lets go. Filled by the Bayesian models (bayes/).
#pragma once

#include "frontend/ground/procedure_state_types.h"

struct BayesRun {
  // The group's records held by the host's recorder while the Bayesian
  // frailty sampler runs (dataprep/held_risk_sets.h); null at every other
  // time.
  ObservationAccess* observation_access;
  // The host objects of a running Bayesian frailty analysis (its sampler,
  // recorder and their extensions), which an end of the step lets go.
  FrailtySamplerRun* frailty_sampler_run;
};
