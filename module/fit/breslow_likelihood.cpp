// Breslow's log partial likelihood over the sorted risk-set records; see
// cox_likelihood.h for the terms, stratum_walks.h for the walk over a
// stratum's records and chunked_stratum_walk.h for how a large stratum is
// shared among threads.
#include "fit/chunked_stratum_walk.h"
#include "fit/stratum_walks.h"

void add_breslow_likelihood(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting weighting,
                            const LikelihoodTargets& targets) {
  walk_strata<BreslowWalk>(state, rows, point, weighting, targets);
}
