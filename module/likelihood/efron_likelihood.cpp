// Efron's log partial likelihood over the sorted risk-set records. Beside
// the risk-set sums S it keeps the same sums T over the events of the open
// tied group, which close_efron_group (tied_group_terms.cpp) turns into the
// group's terms when its closing record is read. An event's terms go into T
// alone and T joins S when the group closes: one rank-one update per
// record, events included (EfronWalk, stratum_walks.h; a large stratum is
// shared among threads, or walked again by level, as strata_walk.h says).
#include "likelihood/strata_walk.h"
#include "likelihood/stratum_walks.h"

void add_efron_likelihood(StepLedger* ledger, StepSettings*, DesignRoom*, PreparedData* data, FitState* fit,
                          BayesRun* bayes_run, RecordRows& rows, const double* point, RecordWeighting weighting,
                          const LikelihoodTargets& targets) {
  walk_strata<EfronWalk>(ledger, data, fit, bayes_run, rows, point, weighting, targets);
}
