// The post-fit store (postfit_store.cpp): once per BY group, after the fit
// and its analyses, the post-fitting bridge is handed the group's fit.
#pragma once

#include "bridge_objects.h"
#include "frontend/ground/procedure_state.h"

// A Bayesian fit's kept draws as the store hands them to the bridge, which
// the Bayesian analysis reads (the step's driver names its routines): the
// routine that reads the group's draws back, and the release of its reader
// when the bridge stopped before the last draw.
struct PosteriorRowReader {
  PostfitPosteriorRowsFn read_rows;
  void (*release)(StepSettings* settings);
};

// Hands the group's fit to the post-fitting bridge; `posterior_rows` serves
// a Bayesian fit.
void store_fit_for_postfit(ProcedureState* state, const PosteriorRowReader& posterior_rows);
