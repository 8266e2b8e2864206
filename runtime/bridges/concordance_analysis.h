// The concordance table of a BY group: each model's C (Harrell's, or Uno's
// with CONCORDANCE=UNO), with SE its standard error and limits, with
// TESTUNO the test that it is 1/2 (the score no better than chance), and
// with DIFF the difference of the first model's C from each other's.
//
// Harrell's errors are the infinitesimal jackknife's (concordance.h); a
// difference has the influence of the difference. Uno's errors come from
// perturbation resampling (perturbation_weights.h): every replicate
// perturbs the subjects' weights once and recomputes the censoring
// survival and every model's C with them, so the differences are spread
// over the same replicates. The replicates are shared among as many
// threads as roc_threads() answers, with the same results on any number.
#pragma once

#include "bridge_objects.h"
#include "bridges/estimate_limits.h"
#include "bridges/roc_sample.h"

namespace rt {

struct ConcordanceResults {
  explicit ConcordanceResults(HostPool* pool)
      : models(PoolAllocator<EstimateWithLimits>(pool)), differences(PoolAllocator<EstimateWithLimits>(pool)) {}
  bool uno = false;
  bool errors = false;       // standard errors were computed
  bool tests = false;        // TESTUNO
  PoolVector<EstimateWithLimits> models;        // one per model of the sample
  PoolVector<EstimateWithLimits> differences;   // DIFF: model 0 minus model k, k >= 1
};

void analyse_concordance(const RocSettings& settings, const RocGroupSample& sample, HostPool* pool,
                         ConcordanceResults* out);

}  // namespace rt
