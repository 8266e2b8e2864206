// A ROC sub-model in the place of the main fit: while a SubmodelView
// lives, the state's estimates, parameter status and effect status are the
// sub-model's (its estimates at their parameters' places, 0 elsewhere; '1'
// for its parameters; '0' for its effects and '2' for the others), so that
// the main fit's Wald tests and estimates tables report the sub-model. The
// destructor puts the main fit's back, also when the step unwinds.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

class SubmodelView {
 public:
  SubmodelView(FitState* fit, double* estimates_full, char* effect_mask, char* parameter_status)
      : fit_(fit), beta_(fit->beta), sweep_status_(fit->sweep_status), effect_status_(fit->effect_status) {
    fit->beta = estimates_full;
    fit->sweep_status = parameter_status;
    fit->effect_status = effect_mask;
  }
  ~SubmodelView() {
    fit_->beta = beta_;
    fit_->sweep_status = sweep_status_;
    fit_->effect_status = effect_status_;
  }
  SubmodelView(const SubmodelView&) = delete;
  SubmodelView& operator=(const SubmodelView&) = delete;

 private:
  FitState* fit_;
  double* beta_;
  char* sweep_status_;
  char* effect_status_;
};

// The sub-model's ParameterEstimates table (template ParameterEstimates):
// the rows of its effects only, a parameter outside it shown as not
// estimated, profile-likelihood limits those of the main fit. Returns 1
// when some effect of the sub-model has no hazard ratio.
int32_t print_roc_parameter_estimates(ProcedureState* state, double* estimates_full, const double* covariance_full,
                                      char* effect_mask, char* parameter_status);
