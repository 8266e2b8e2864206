// Breslow's log partial likelihood over the sorted risk-set records; see
// cox_likelihood.h for the terms, stratum_walks.h for the walk over a
// stratum's records and strata_walk.h for how the strata are walked (a
// large one shared among threads, one whose sums lost their digits again
// by level).
#include "likelihood/strata_walk.h"
#include "likelihood/stratum_walks.h"

void add_breslow_likelihood(StepLedger* ledger, StepSettings*, DesignRoom*, PreparedData* data, FitState* fit,
                            BayesRun* bayes_run, RecordRows& rows, const double* point, RecordWeighting weighting,
                            const LikelihoodTargets& targets) {
  walk_strata<BreslowWalk>(ledger, data, fit, bayes_run, rows, point, weighting, targets);
}
