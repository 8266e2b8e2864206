// Profile-likelihood limits of linear combinations L'beta of the final
// fit's coefficients: of each parameter whose hazard ratio is a single
// coefficient (RISKLIMITS=PL) and of each hazard-ratio contrast
// (HAZARDRATIO CL=PL). The search is the numerical library's
// profile_likelihood_limits; the free parameters are those the fit
// estimated (`sweep_status` '1'), every other coefficient is held at 0.
// Limits are on the log scale; a limit the search could not find is the
// missing value, and no message is written.
#pragma once

#include <cstdint>

#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/procedure_state.h"

// RISKLIMITS=PL: the limits of every qualifying parameter, by design
// column, in the per-parameter arrays (missing for the others). Returns 0
// when every search found both limits, else the largest search code
// (1 work memory refused, 2 an evaluation limit reached).
int32_t compute_parameter_pl_limits(ProcedureState* state);

// Starts the progress clock and the count of searches of a run of
// searches for the limits of `combinations` combinations (two searches
// each, the lower and the upper limit): RISKLIMITS=PL does itself, a
// HAZARDRATIO table before its comparisons' limits. A long run notes its
// progress, with the time the rest will take at the pace of the searches
// done.
void start_profile_limit_progress(StepLedger* ledger, InferenceResults* inference, int32_t combinations);

// The limits of the contrast `coefficients` (one per design column) with
// the request's PLMAXITER=, PLCONV=, PLSINGULAR= and ALPHA=. Both limits
// are missing when the search failed or could not start. Returns the
// search's code.
int32_t compute_hazard_ratio_pl_limits(ProcedureState* state, const HazardRatioRequest* request,
                                       const double* coefficients, double* lower, double* upper);

// The per-parameter limits of RISKLIMITS=PL (p doubles each, log scale),
// or null when profile-likelihood limits are not computed in this group.
const double* parameter_pl_lower_limits(const PreparedData* data, const InferenceResults* inference);
const double* parameter_pl_upper_limits(const PreparedData* data, const InferenceResults* inference);
