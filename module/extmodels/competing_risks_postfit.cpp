// After an EVENTCODE= fit: the event times of the cause with their
// censoring-weighted risk sets at the estimates (kept per stratum for the
// cumulative incidence curves and OUTPUT), the score residuals, and the
// robust covariance V M V that replaces the model-based V = I^-1 in
// `covariance` (V itself is kept in `model_covariance`). M is the
// cross-product of the score residuals, which carry the influence of the
// estimated censoring survival (extmodels/competing_risks_residuals.h), so
// the standard errors account for the weights' estimation.
//
// Parameters the fit did not estimate (their pivot not swept) have zero
// rows and columns in both matrices. A robust covariance that is not
// positive semidefinite (a pivot of its Cholesky factor below
// -1.491668147e-154) raises the completion code to 4 and marks it
// unusable: the estimates' report warns, and no limits are formed from it.
#include "extmodels/competing_risks_postfit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "extmodels/competing_risks_residuals.h"
#include "extmodels/competing_risks_walk.h"
#include "fit/pivot_sweeps.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "numeric/packed_kernels.h"
#include "survival/competing_stratum_terms.h"

namespace {

constexpr double kSmallestPivot = -1.491668147e-154;

// The rows of the event times as the walk closes them (latest first).
class EventRowCollector final : public CompetingEventTimes {
 public:
  explicit EventRowCollector(int32_t p) : p_(p) {}
  void close_time(const StratumNode* stratum, int32_t group, double time, double events, double censoring,
                  const RiskSums& sums, double shift) override {
    CompetingStratumTerms* terms = stratum->competing_terms;
    double* row = terms->row(terms->times - 1 - group);
    row[kEventRowTime] = time;
    row[kEventRowEvents] = events;
    row[kEventRowCensoring] = censoring;
    const double s0 = *sums.s0;
    // ln S0 = shift + ln of the sum held; below the floor 1/S0 is capped.
    const double log_s0 = s0 > 0 ? shift + std::log(s0) : -kLargestDouble;
    row[kEventRowInverseRiskSum] =
        log_s0 < std::log(kRiskSumFloor) ? kRiskSumReciprocalCap : std::exp(-log_s0);
    for (int32_t j = 0; j < p_; ++j) row[kEventRowMean + j] = s0 > 0 ? sums.s1[j] / s0 : 0.0;
  }

 private:
  int32_t p_;
};

bool make_stratum_terms(StepLedger* ledger, PreparedData* data) {
  GroupArrays arrays(ledger);
  const char* name = "the event times of EVENTCODE=";
  const int32_t width = competing_event_row_width(data->param_count);
  for (StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    if (s->excluded) continue;
    auto* terms = arrays.make<CompetingStratumTerms>(1, name);
    if (terms == nullptr) return false;
    terms->times = s->group_count;
    terms->width = width;
    terms->rows = arrays.make<double>(static_cast<double>(s->group_count) * width, name);
    s->competing_terms = terms;
  }
  return !arrays.failed();
}

void collect_event_rows(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, double* gradient) {
  const int32_t p = data->param_count;
  double value = 0;
  EventRowCollector collector(p);
  walk_competing_risks(ledger, settings, design, data, fit, bayes_run, fit->beta, {&value, gradient, nullptr, nullptr}, &collector);
}

// A later pass reads the residuals: OUTPUT, or the limits of BASELINE.
bool residuals_kept(const StepSettings* settings, const OutputSetup* output) {
  return output->output_data != nullptr || output->baseline_data != nullptr || settings->plot_request > kPlotNone;
}

void check_positive_semidefinite(StepLedger* ledger, StepSettings* settings, PreparedData* data, FitState* fit, const double* robust, double* work) {
  const int32_t p = data->param_count;
  std::copy(robust, robust + packed_triangle_count(p), work);
  fit->cr_variance_unusable = 0;
  for (int32_t k = 0; k < p; ++k) {
    const double pivot = cholesky_append_row(k, work, settings->singular);
    if (fit->sweep_status[k] == '1' && pivot < kSmallestPivot) {
      fit->cr_variance_unusable = 1;
      raise_completion_code(ledger, kCodeWarning);
      return;
    }
  }
}

}  // namespace

void run_competing_risks_postfit(ProcedureState* state) {
  const int32_t p = state->data.param_count;
  const int64_t packed = packed_triangle_count(p);
  GroupArrays arrays(&state->ledger);
  const char* name = "the robust covariance of EVENTCODE=";
  double* middle = arrays.make<double>(3.0 * packed + p + 1, name);
  if (middle == nullptr || !make_stratum_terms(&state->ledger, &state->data)) host_end_step(kCodeStepMemory, 0);
  double* model = middle + packed;
  double* robust = model + packed;
  collect_event_rows(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, robust + packed);
  const bool keep = residuals_kept(&state->settings, &state->output);
  for (StratumNode* s = state->data.strata_list; s != nullptr; s = s->next()) {
    if (s->excluded || s->record_count == 0) continue;
    if (!accumulate_competing_residuals(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, s, middle, keep)) host_end_step(kCodeStepMemory, 0);
  }
  std::copy(state->fit.covariance, state->fit.covariance + packed, model);
  clear_unswept_parameters(model, p, state->fit.sweep_status);
  clear_unswept_parameters(middle, p, state->fit.sweep_status);
  packed_sandwich_product(p, model, middle, robust, state->fit.host_sweep_work);
  clear_unswept_parameters(robust, p, state->fit.sweep_status);
  std::copy(robust, robust + packed, state->fit.covariance);
  state->fit.model_covariance = model;
  check_positive_semidefinite(&state->ledger, &state->settings, &state->data, &state->fit, robust, middle);
}
