// What the bridges read of a BY group's model, fit and observations, each
// record made from the step's or the group's pool: the ROC bridge's and the
// post-fitting bridge's model access (roc_model_access.cpp,
// postfit_model_access.cpp), and the post-fit store's summaries of
// posterior draws and data sums (postfit_mcmc_summary.cpp,
// postfit_data_sums.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

struct RocModelAccess;
struct PostfitModelAccess;
struct PostfitMcmcSummary;
struct PostfitDataSums;

// What the ROC bridge reads of the model, the fit and the observations.
RocModelAccess* make_roc_model_access(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                      PreparedData* data, FitState* fit);
PostfitModelAccess* make_postfit_model_access(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                              PreparedData* data, FitState* fit, InferenceResults* inference);
// The summaries of posterior draws that the post-fit store of a Bayesian
// fit offers the post-fitting bridge (a step record).
PostfitMcmcSummary* make_postfit_mcmc_summary(StepLedger* ledger, StepSettings* settings);
// The BY group's post-fit data sums (frontend/ground/postfit_data_sums.h),
// from its pool; null after a message when an array could not be had (the
// group ends with 116).
PostfitDataSums* make_postfit_data_sums(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room,
                                        PreparedData* data, FitState* fit_state);
