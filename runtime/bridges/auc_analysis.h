// The time-dependent ROC analysis of a BY group: for every model compared,
// the cumulative/dynamic ROC curve (time_dependent_roc.h) at each analysis
// time by the estimator METHOD= names, the area under it (AUC), with
// AUCDIFF the main model's AUC less each sub-model's, and with IAUC the
// integrated AUC
//     IAUC = sum_k AUC(t_k) (S(t_k-) - S(t_k)) / sum_k (S(t_k-) - S(t_k)),
// the AUC averaged over the distinct event times t_k (up to TAU= when it
// is given) with the Kaplan-Meier probability of failing at each as its
// weight. Event times where the AUC is missing (no control left, or an
// estimate outside the unit square) are left out of both sums. The AUC at every event time is kept for the
// graphs of the AUC and its differences over time.
//
// The analysis times are the AT= values; without AT= the quartiles of the
// event times (the smallest event time at or below which a quarter, half
// and three quarters of the event weight lie).
//
// Under METHOD=IPCW with CL the AUCs and differences get standard errors
// from perturbation resampling (perturbation_weights.h): each replicate
// perturbs the subjects' weights, recomputes the censoring survival and
// every AUC with them; the limits are estimate -/+ z(1 - ALPHA/2) SE and a
// difference is tested against 0. With the AUC graph the replicates also
// give the AUC at every event time its limits, for the graph's band: the
// work then grows with the event times as well as the analysis times.
#pragma once

#include <algorithm>
#include <cmath>

#include "bridge_objects.h"
#include "bridges/estimate_limits.h"
#include "bridges/roc_sample.h"
#include "bridges/time_dependent_roc.h"

namespace rt {

// The graphs of RocSettings::plot_bits: the ROC curves, the AUC over time
// and its differences.
inline constexpr int32_t kPlotRoc = 1, kPlotAuc = 2, kPlotAucDiff = 4;

struct AucResults {
  explicit AucResults(HostPool* pool)
      : times(PoolAllocator<double>(pool)), auc(PoolAllocator<EstimateWithLimits>(pool)),
        differences(PoolAllocator<EstimateWithLimits>(pool)), integrated(PoolAllocator<double>(pool)),
        event_times(PoolAllocator<double>(pool)), event_auc(PoolAllocator<double>(pool)),
        event_limits(PoolAllocator<EstimateWithLimits>(pool)) {}
  PoolVector<double> times;                     // the analysis times, ascending
  int32_t completion_code = 0;                  // 4 once a warning was written (a SPAN= replaced)
  bool errors = false;                          // IPCW with CL: resampled errors and limits
  PoolVector<EstimateWithLimits> auc;           // model m at time j: m * times + j
  PoolVector<EstimateWithLimits> differences;   // AUCDIFF: model 0 less model k >= 1 at time j: (k - 1) * times + j
  PoolVector<double> integrated;                // IAUC: one per model (NaN when undefined)
  // With IAUC or the AUC graphs: the AUC at every distinct event time.
  PoolVector<double> event_times;               // ascending
  PoolVector<double> event_auc;                 // model m at event time k: m * event_times + k
  // With errors and the AUC graph: the limits of every event_auc, at the
  // same places (the resampled errors of the analysis times, at the event
  // times).
  PoolVector<EstimateWithLimits> event_limits;

  const EstimateWithLimits& at(size_t model, size_t time) const { return auc[model * times.size() + time]; }
  double event_at(size_t model, size_t k) const { return event_auc[model * event_times.size() + k]; }
};

// The estimator the settings ask for, on `weights` (the subjects' own or
// perturbed ones); `censoring_before` receives G(T_i-) under them.
RocEstimator roc_estimator(const RocSettings& settings, const SurvivalSample& s, std::span<const double> weights,
                           std::span<double> censoring_before);

// The analysis times of the settings for this sample (AT=, or the event
// quartiles).
void analysis_times(const RocSettings& settings, const SurvivalSample& s, PoolVector<double>* out);

void analyse_auc(const RocSettings& settings, const RocGroupSample& sample, HostPool* pool, AucResults* out);

// Visits the ROC curve of every model at every time, model by model:
// visit(model, time index, sensitivity, specificity), the points at the
// model's distinct scores in ascending order, every one NaN where the
// estimate leaves the unit square; a visit answering false stops the walk,
// and the answer is false then.
template <class Visit>
bool visit_roc_curves(const RocSettings& settings, const RocGroupSample& sample, std::span<const double> times,
                      HostPool* pool, Visit visit) {
  const SurvivalSample s = sample.subjects();
  PoolVector<double> censoring(s.size(), PoolAllocator<double>(pool));
  const RocEstimator e = roc_estimator(settings, s, s.weight, censoring);
  RocMasses masses(pool);
  for (size_t m = 0; m < sample.models.size(); ++m) {
    const MarkerRanks& ranks = sample.models[m].ranks;
    PoolVector<double> sensitivity(ranks.distinct.size(), PoolAllocator<double>(pool));
    PoolVector<double> specificity(ranks.distinct.size(), PoolAllocator<double>(pool));
    for (size_t j = 0; j < times.size(); ++j) {
      roc_masses(s, ranks, e, times[j], pool, &masses);
      roc_points(masses, sensitivity, specificity);
      if (!roc_within_unit_square(masses)) {
        std::fill(sensitivity.begin(), sensitivity.end(), std::nan(""));
        std::fill(specificity.begin(), specificity.end(), std::nan(""));
      }
      if (!visit(m, j, std::span<const double>(sensitivity), std::span<const double>(specificity))) return false;
    }
  }
  return true;
}

}  // namespace rt
