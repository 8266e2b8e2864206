/*
 * Turns a survival sample into areas under time-dependent ROC curves, with their differences,
 * integral and resampled errors. analyse_auc drives the work: it settles the analysis times,
 * builds an estimator and fills the point estimates, then computes areas at the event times where
 * the settings need them, and last the resampled errors. That order matters, since resampling with
 * a band reads the event times and areas stored before it. A missing area is NaN, which
 * differences carry along and the integral skips.
 */
#include "bridges/auc_analysis.h"

#include <algorithm>
#include <cmath>

#include "bridges/perturbation_weights.h"
#include "bridges/roc_messages.h"

namespace rt {
namespace {

// The event quartiles stand in for AT=.
constexpr double kDefaultShares[] = {0.25, 0.5, 0.75};

bool span_in_range(double span) { return span > 0 && span < 1; }

// The AUC of a curve's masses, NaN when it is undefined or the estimate
// leaves the unit square (an area outside [0, 1], or one under rates
// outside it, is no result to show).
double area_within_unit_square(const RocMasses& masses) {
  return roc_within_unit_square(masses) ? area_under_curve(masses) : std::nan("");
}

// The AUC at t.
double auc_at(const SurvivalSample& s, const RocModel& model, const RocEstimator& e, double t, HostPool* pool,
              RocMasses* masses) {
  // The masses stay with the caller, who needs them to tell an undefined area from an estimate
  // outside the unit square.
  roc_masses(s, model.ranks, e, t, pool, masses);
  return area_within_unit_square(*masses);
}

// Says why the AUC of `model` at t is missing, from the masses of its curve.
void note_missing_auc(const RocEstimator& e, const RocModel& model, double t, const RocMasses& masses) {
  if (!roc_within_unit_square(masses)) {
    const RocRateRange range = roc_rate_range(masses);
    write_roc_message(kRocEstimateOutsideUnitSquare, roc_method_keyword(e.method), model.label.c_str(), t,
                      area_under_curve(masses), range.lowest, range.highest);
  } else {
    // The curve stayed in the square, so one of its two groups is empty: with case weight present
    // the controls are missing, otherwise nobody had failed by t.
    write_roc_message(kRocAucUndefined, model.label.c_str(), t,
                      masses.case_total > 0 ? "is followed past it" : "has failed by then");
  }
}

// The Kaplan-Meier probability of failing at each distinct event time:
// (time, S(t-) - S(t)) pairs.
void event_masses(const SurvivalSample& s, PoolVector<double>* times, PoolVector<double>* masses) {
  times->clear();
  masses->clear();
  double at_risk = 0, survival = 1;
  for (double w : s.weight) at_risk += w;
  // Subjects are taken in runs of equal time, so the sample must be ordered by time. With unit
  // weights, an event at 1, a censoring at 2 and events at 3 and 4, the weights at risk at the
  // events are 4, 2 and 1, S falls to 0.75, 0.375 and 0, and the masses are 0.25, 0.375 and 0.375.
  for (size_t first = 0; first < s.size();) {
    const size_t end = time_run_end(s, first);
    double events = 0, leaving = 0;
    for (size_t i = first; i < end; ++i) {
      leaving += s.weight[i];
      if (s.event[i]) events += s.weight[i];
    }
    if (events > 0 && at_risk > 0) {
      const double next = survival * (1 - events / at_risk);
      times->push_back(s.time[first]);
      masses->push_back(survival - next);
      survival = next;
    }
    // Subjects censored at this time leave only now, so they still count as at risk for events
    // tied with them.
    at_risk -= leaving;
    first = end;
  }
}

// The AUC of every model at every distinct event time, and IAUC from
// those up to `last`.
void event_time_areas(const SurvivalSample& s, const RocGroupSample& sample, const RocEstimator& e, double last,
                      bool integrate, HostPool* pool, AucResults* out) {
  PoolVector<double> masses{PoolAllocator<double>(pool)};
  event_masses(s, &out->event_times, &masses);
  const size_t models = sample.models.size(), times = out->event_times.size();
  out->event_auc.assign(models * times, kNotComputed);
  RocMasses roc(pool);
  if (integrate) out->integrated.assign(models, kNotComputed);
  for (size_t m = 0; m < models; ++m) {
    double sum = 0, weight = 0;
    int32_t outside = 0;
    double first_outside = 0;
    for (size_t k = 0; k < times; ++k) {
      const double auc = auc_at(s, sample.models[m], e, out->event_times[k], pool, &roc);
      out->event_auc[m * times + k] = auc;
      // Curves outside the square are counted and the first such time kept, so a model gets one
      // message however many event times are affected. Areas missing for want of cases or controls
      // are not counted.
      if (std::isnan(auc) && !roc_within_unit_square(roc) && outside++ == 0) first_outside = out->event_times[k];
      // The area is already stored, so times past `last` still reach the graphs while staying out
      // of the integral.
      if (std::isnan(auc) || out->event_times[k] > last) continue;
      sum += auc * masses[k];
      weight += masses[k];
    }
    // Dividing by the mass actually used gives an average: areas 0.8 and 0.6 with masses 0.1 and
    // 0.3 give 0.26 / 0.4 = 0.65. Without usable mass the entry stays missing.
    if (integrate && weight > 0) out->integrated[m] = sum / weight;
    if (outside > 0)
      write_roc_message(kRocEventTimesOutsideUnitSquare, roc_method_keyword(e.method),
                        sample.models[m].label.c_str(), outside, first_outside);
  }
}

// Resampled errors of every AUC and difference (IPCW with CL) and, for
// the AUC graph's band, of the AUC at every event time: each replicate's
// areas at the analysis times, then at the event times.
void resample_errors(const RocSettings& settings, const RocGroupSample& sample, bool event_time_band, HostPool* pool,
                     AucResults* out) {
  const SurvivalSample s = sample.subjects();
  const size_t n = s.size(), models = sample.models.size(), times = out->times.size();
  PoolVector<double> at{out->times.begin(), out->times.end(), PoolAllocator<double>(pool)};
  if (event_time_band) at.insert(at.end(), out->event_times.begin(), out->event_times.end());
  const size_t points = at.size();
  const int32_t replicates = replicate_count(settings.roc_iterations);
  PerturbationStream stream(resampling_seed(settings.roc_seed, "ROCOPTIONS(METHOD=IPCW)"));
  PoolVector<double> weights(n, PoolAllocator<double>(pool)), censoring(n, PoolAllocator<double>(pool));
  // replicate r of model m at point j at (r * models + m) * points + j
  PoolVector<double> values(static_cast<size_t>(replicates) * models * points, PoolAllocator<double>(pool));
  RocMasses masses(pool);
  for (int32_t r = 0; r < replicates; ++r) {
    // One draw of weights serves every model in the replicate, so the spread of a difference
    // reflects how the models' areas move together.
    stream.perturb(s.weight, weights);
    const RocEstimator e = roc_estimator(settings, s, weights, censoring);
    for (size_t m = 0; m < models; ++m)
      for (size_t j = 0; j < points; ++j)
        values[(r * models + m) * points + j] = auc_at(s, sample.models[m], e, at[j], pool, &masses);
  }
  PoolVector<double> series(static_cast<size_t>(replicates), PoolAllocator<double>(pool));
  // Passing b == models subtracts nothing and gives the spread of model a alone, as no model has
  // that index. With 2 models and 3 points, replicate 1 of model 1 at point 2 is at (1 * 2 + 1) *
  // 3 + 2 = 11.
  auto spread_of = [&](size_t a, size_t b, size_t j) {
    for (int32_t r = 0; r < replicates; ++r)
      series[r] = values[(r * models + a) * points + j] - (b < models ? values[(r * models + b) * points + j] : 0.0);
    return replicate_spread(series);
  };
  for (size_t m = 0; m < models; ++m)
    for (size_t j = 0; j < times; ++j) out->auc[m * times + j].std_error = spread_of(m, models, j);
  for (size_t k = 1; k < models && !out->differences.empty(); ++k)
    for (size_t j = 0; j < times; ++j) out->differences[(k - 1) * times + j].std_error = spread_of(0, k, j);
  if (!event_time_band) return;
  const size_t events = out->event_times.size();
  out->event_limits.assign(models * events, EstimateWithLimits{});
  for (size_t m = 0; m < models; ++m)
    for (size_t k = 0; k < events; ++k) {
      EstimateWithLimits& e = out->event_limits[m * events + k];
      e.estimate = out->event_at(m, k);
      e.std_error = spread_of(m, models, times + k);
      complete_limits(&e, settings.roc_alpha, 0.5);
    }
}

}  // namespace

RocEstimator roc_estimator(const RocSettings& settings, const SurvivalSample& s, std::span<const double> weights,
                           std::span<double> censoring_before) {
  RocEstimator e;
  e.method = static_cast<RocMethod>(settings.roc_method);
  e.span = span_in_range(settings.roc_span) ? settings.roc_span : default_span(s.size());
  e.asymmetric = settings.roc_asym != 0;
  e.weights = weights;
  // Only IPCW fills the censoring buffer. The estimator refers to the caller's buffers without
  // owning them, so both must outlive its use.
  if (e.method == kRocIpcw) censoring_survival_before(s, weights, censoring_before);
  e.censoring_before = censoring_before;
  return e;
}

void analysis_times(const RocSettings& settings, const SurvivalSample& s, PoolVector<double>* out) {
  out->clear();
  if (settings.label != nullptr && settings.label->at_count > 0) {
    out->assign(settings.label->at_values, settings.label->at_values + settings.label->at_count);
  } else {
    double events = 0;
    for (size_t i = 0; i < s.size(); ++i)
      if (s.event[i]) events += s.weight[i];
    double below = 0;
    size_t next = 0;
    for (size_t i = 0; i < s.size() && next < std::size(kDefaultShares); ++i) {
      if (!s.event[i]) continue;
      below += s.weight[i];
      // One heavy event can cross several shares at once, hence the loop; repeats are removed
      // below. Four events of weight 1 give thresholds 1, 2 and 3 and so the first three event
      // times. A single event yields one time, and no events yield none.
      while (next < std::size(kDefaultShares) && below >= kDefaultShares[next] * events) {
        out->push_back(s.time[i]);
        ++next;
      }
    }
  }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

void analyse_auc(const RocSettings& settings, const RocGroupSample& sample, HostPool* pool, AucResults* out) {
  const SurvivalSample s = sample.subjects();
  const size_t models = sample.models.size();
  analysis_times(settings, s, &out->times);
  const size_t times = out->times.size();
  // A zero span takes the default silently; another value outside (0, 1) also falls back to it,
  // but with a warning.
  if (settings.roc_method == kRocNearestNeighbour && settings.roc_span != 0 && !span_in_range(settings.roc_span)) {
    write_roc_message(kRocSpanOutOfRange, settings.roc_span, default_span(s.size()));
    out->completion_code = kCodeWarning;
  }

  PoolVector<double> censoring(s.size(), PoolAllocator<double>(pool));
  const RocEstimator e = roc_estimator(settings, s, s.weight, censoring);
  PoolVector<RocMasses> masses{PoolAllocator<RocMasses>(pool)};
  for (size_t j = 0; j < times; ++j) masses.emplace_back(pool);
  out->auc.assign(models * times, EstimateWithLimits{});
  for (size_t m = 0; m < models; ++m) {
    // `masses` is overwritten for the next model, so the reasons for missing areas have to be
    // noted inside this loop.
    roc_masses_at(s, sample.models[m].ranks, e, out->times, pool, masses);
    for (size_t j = 0; j < times; ++j) {
      out->auc[m * times + j].estimate = area_within_unit_square(masses[j]);
      if (std::isnan(out->auc[m * times + j].estimate)) note_missing_auc(e, sample.models[m], out->times[j], masses[j]);
    }
  }
  const bool differences = settings.roc_aucdiff != 0 && models > 1;
  out->differences.assign(differences ? (models - 1) * times : 0, EstimateWithLimits{});
  for (size_t k = 1; k < models && differences; ++k)
    for (size_t j = 0; j < times; ++j)
      out->differences[(k - 1) * times + j].estimate = out->at(0, j).estimate - out->at(k, j).estimate;
  if (settings.roc_iauc != 0 || (settings.plot_bits & (kPlotAuc | kPlotAucDiff)) != 0)
    event_time_areas(s, sample, e, settings.tau > 0 ? settings.tau : HUGE_VAL, settings.roc_iauc != 0, pool, out);
  out->errors = settings.roc_method == kRocIpcw && settings.roc_cl != 0;
  if (!out->errors) return;
  resample_errors(settings, sample, (settings.plot_bits & kPlotAuc) != 0, pool, out);
  // The standard errors are in place by now. Limits are completed from them, then the test values
  // are blanked for the areas, while the differences keep their test against 0.
  for (EstimateWithLimits& a : out->auc) {
    complete_limits(&a, settings.roc_alpha, 0.5);
    a.z = a.p_value = kNotComputed;
  }
  for (EstimateWithLimits& d : out->differences) complete_limits(&d, settings.roc_alpha, 0);
}

}  // namespace rt
