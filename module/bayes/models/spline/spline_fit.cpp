// The maximum-likelihood fit of the spline-baseline model for one BY group:
// the model's record, the start point, the screening of design columns the
// data cannot estimate, and the fit through the optimizer bridge.
//
// Start: the exponential model with each stratum's crude event rate,
// gamma_0 = -log(time per event), gamma_1 = 1, the other parameters 0.
//
// Screening: the observed information at the start, bordered by the score,
// is swept pivot by pivot with the tolerance SINGULAR= x its diagonal
// element; a design column whose pivot is refused is a linear combination
// of the columns before it (or constant) and is left out of the model. The
// records keep every column: the likelihood reads the kept ones.
//
// Fit: Newton-Raphson on the Hessian up to 40 parameters, quasi-Newton
// above (unless NLOPTIONS names a technique), then the covariance of the
// estimate, the inverse of the Hessian of -log L at the solution.
#include "bayes/models/spline/spline_fit.h"

#include <algorithm>
#include <cmath>

#include "bayes/models/models_messages.h"
#include "bayes/models/spline/spline_model.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/optimizer_use.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/status_check.h"
#include "missing_values.h"
#include "optimizer_records.h"
#include "packed_index.h"

namespace {

// Up to this many parameters the fit takes Newton-Raphson steps on the
// Hessian; above, quasi-Newton steps, whose iterations need no Hessian.
constexpr int32_t kLargestNewtonProblem = 40;

int32_t fitted_strata(const PreparedData* data) {
  int32_t count = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next())
    if (!node->excluded) ++count;
  return count;
}

void set_start_point(PreparedData* data, SplineModel* m) {
  std::fill(m->estimate, m->estimate + m->n_param, 0.0);
  int32_t b = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next()) {
    if (node->excluded) continue;
    m->estimate[b] = -std::log(node->time_per_event);
    m->estimate[b + 1] = 1.0;
    b += m->n_gamma_stratum;
  }
}

int32_t choose_technique(StepSettings* settings, FitState* fit, int32_t n) {
  BayesSettings* bayes = settings->bayes;
  if (!bayes->given_technique_read) {
    bayes->given_technique = fit->optimizer->options->technique;
    bayes->given_technique_read = 1;
  }
  if (bayes->given_technique != kTechniqueNotSet) return bayes->given_technique;
  return n <= kLargestNewtonProblem ? kTechniqueNewtonRaphson : kTechniqueQuasiNewton;
}

const BridgeOperations* operations(const FitState* fit) { return fit->optimizer->operations; }

}  // namespace

bool build_spline_model(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data) {
  BayesSettings* bayes = settings->bayes;
  const int32_t p = data->param_count;
  GroupArrays arrays(ledger);
  auto* m = arrays.make<SplineModel>(1, "the spline model");
  if (m == nullptr) return false;
  m->layout = risk_set_record_layout(settings, design, data, kLayoutTimed);
  m->n_gamma_stratum = bayes->spline_count + 1;
  m->n_gamma = m->n_gamma_stratum * fitted_strata(data);
  m->n_coef = p;
  m->n_param = m->n_gamma + p;
  const double n = m->n_param;
  m->param_status = arrays.make<char>(2 * n + 2, "the spline model");
  m->kept_columns = arrays.make<int32_t>(std::max(p, 1), "the spline model");
  m->coef_columns = arrays.make<int32_t>(std::max(p, 1), "the spline model");
  double* block = arrays.make<double>(4 * n + 1, "the spline model");
  m->information = arrays.make<double>(static_cast<double>(packed_triangle_count(m->n_param + 1)), "the spline model");
  m->covariance = arrays.make<double>(static_cast<double>(packed_triangle_count(m->n_param)), "the spline model");
  if (arrays.failed()) return false;
  m->estimate = block;
  m->std_error = block + m->n_param;
  m->work_design = block + 2 * m->n_param;
  m->work_slope = block + 3 * m->n_param;
  m->score_row = m->information + packed_triangle_count(m->n_param);
  for (int32_t j = 0; j < p; ++j) m->kept_columns[j] = j;
  bayes->spline_model = m;
  set_start_point(data, m);
  return true;
}

int32_t screen_spline_columns(ProcedureState* state) {
  SplineModel* m = spline_model_of(&state->settings);
  const int32_t n = m->n_param;
  double value = 0;
  // The screening's sums must be whole: a guard at the start point would
  // leave partial sums, and the columns they drop would be the wrong ones.
  if (compute_spline_loglik(state, m->estimate, &value, m->score_row, m->information) != 0) {
    host_write_message(kCatalogueProcedure, kMessageSplineStartUnusable);
    raise_completion_code(&state->ledger, kCodeNumericalFailure);
    return 1;
  }
  m->score_row[n] = 0;
  for (int32_t i = 0; i < n; ++i) m->work_design[i] = m->information[packed_diagonal_index(i)];
  for (int32_t i = 0; i < n; ++i) {
    m->param_status[i] = '0';
    const int32_t result = host_sweep_pivot(m->information, i, n + 1, m->param_status, m->work_slope,
                                            m->work_design[i] * state->settings.singular);
    if (result < 0) check_status(result);
  }
  int32_t kept = 0;
  for (int32_t j = 0; j < m->n_coef; ++j)
    if (m->param_status[m->n_gamma + j] == '1') m->kept_columns[kept++] = j;
  m->n_coef = kept;
  m->n_param = m->n_gamma + kept;
  set_start_point(&state->data, m);
  return 0;
}

int32_t fit_spline_model(ProcedureState* state) {
  SplineModel* m = spline_model_of(&state->settings);
  OptimizerHandle* handle = state->fit.optimizer;
  const int32_t n = m->n_param;
  begin_optimizer_problem(&state->fit);
  set_optimizer_printing(&state->fit, &state->output, optimizer_may_print(&state->settings, &state->fit));
  OptimizerOptionsRecord* options = handle->options;
  options->technique = choose_technique(&state->settings, &state->fit, n);
  if (state->fit.nloptions_statement == nullptr) hold_to_tight_criteria(options);
  options->problem_size = n;
  options->start_vector = m->estimate;
  options->option_flags[0] = options->option_flags[1] = 1;
  options->user_pointer = state;
  OptimizerCallbacks* callbacks = handle->callbacks;
  callbacks->objective = reinterpret_cast<void*>(&evaluate_spline_objective);
  callbacks->gradient = reinterpret_cast<void*>(&evaluate_spline_gradient);
  callbacks->hessian = reinterpret_cast<void*>(&evaluate_spline_hessian);
  if (reinterpret_cast<OptimizerCheckFn>(operations(&state->fit)->slot[kOptimizerCheck / 8])(handle) != 0) {
    host_write_message(kCatalogueProcedure, kMessageSplineFitRefused);
    raise_completion_code(&state->ledger, kCodeNumericalFailure);
    return 1;
  }
  m->optimizer_status = reinterpret_cast<OptimizerRunFn>(operations(&state->fit)->slot[kOptimizerRun / 8])(handle);
  m->ml_log_likelihood = -handle->results->problem->objective;
  if (m->optimizer_status < 0) {
    // The sampler can start from the point reached, but the estimates are
    // not a maximum: say so.
    host_write_message(kCatalogueProcedure, kMessageSplineFitNotConverged, m->optimizer_status);
    raise_completion_code(&state->ledger, kCodeWarning);
  }
  OptimizerMatrixRecord* matrix = handle->results->matrix;
  matrix->covariance_mode = kCovarianceInverse;
  matrix->standard_errors = m->std_error;
  const bool covariance =
      reinterpret_cast<OptimizerCovarianceFn>(operations(&state->fit)->slot[kOptimizerCovariance / 8])(handle) == 0;
  matrix->standard_errors = nullptr;
  if (covariance) {
    std::copy_n(matrix->packed, packed_triangle_count(n), m->covariance);
  } else {
    host_write_message(kCatalogueProcedure, kMessageSplineNoCovariance);
    raise_completion_code(&state->ledger, kCodeWarning);
    m->covariance = nullptr;
    std::fill(m->std_error, m->std_error + n, make_missing_value(kMissingOrdinary));
  }
  return 0;
}
