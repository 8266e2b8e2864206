// The BRESLOW and EFRON passes over the strata of a group, each stratum
// walked in risk-set order: in chunks when it is large, whether held in
// memory or read from the file (chunked_stratum_walk.h), else record by
// record (stratum_walks.h), small strata into terms of their own added in
// stratum order (side_by_side_strata.h), so that the terms are summed in
// the same order on either road.
//
// In the paired layout entry records take terms away from the running
// sums; a walk whose sums lost their digits that way (risk_set_sums.h)
// gives its terms up, and the stratum is walked again with its risk set
// held by level (leveled_stratum_walks.h), so that every risk set is
// summed to full precision however far the linear predictors of the
// records that leave lie above those that stay. A record-by-record walk
// that may give its terms up keeps the targets as the stratum found them
// (in the fit's scratch), to put them back. After the pass a warning says
// when a risk sum had to be raised to its floor, or levels held together.
#pragma once

#include "likelihood/cox_likelihood.h"

struct StepLedger;
struct PreparedData;
struct FitState;
struct BayesRun;

// Adds the likelihood of every stratum of the group not excluded, by the
// walk `Walk` (BreslowWalk or EfronWalk).
template <class Walk>
void walk_strata(StepLedger* ledger, PreparedData* data, FitState* fit, BayesRun* bayes_run, RecordRows& rows,
                 const double* point, RecordWeighting weighting, const LikelihoodTargets& targets);
