#include "inference/profile_limits.h"

#include <algorithm>
#include <cstring>

#include "dataprep/preparation_messages.h"
#include "design/description/design_model.h"
#include "likelihood/derivative_block.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/model_statement_parts.h"
#include "inference/effect_members.h"
#include "inference/fit_report_parts.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/progress_clock.h"
#include "missing_values.h"
#include "numeric/profile_likelihood_limits.h"

namespace {

// The layout of `profile_limit_work` for p parameters: point, saved point,
// contrast (p each), lower and upper results (1 + p each), the
// per-parameter lower and upper limits (p each), then the search's Hessian
// (p(p+1)/2) and gradient (p).
enum WorkOffset : int32_t {
  kPointBlock = 0,
  kSavedBlock = 1,
  kContrastBlock = 2,
};
int64_t lower_result_offset(int32_t p) { return 3 * int64_t{p}; }
int64_t upper_result_offset(int32_t p) { return 4 * int64_t{p} + 1; }
int64_t lower_limits_offset(int32_t p) { return 5 * int64_t{p} + 2; }
int64_t upper_limits_offset(int32_t p) { return 6 * int64_t{p} + 2; }
int64_t hessian_offset(int32_t p) { return 7 * int64_t{p} + 2; }

// (seconds, searches done, searches in all, the current search's
// evaluation from 1, seconds left)
constexpr int32_t kMessageProfileProgress = 9664;
// The same before any search is done: (seconds, 0, searches in all, the
// evaluation)
constexpr int32_t kMessageProfileProgressUnknown = 9866;
// Each combination's search finds its lower and its upper limit.
constexpr int32_t kSearchesPerCombination = 2;

double missing() { return make_missing_value(kMissingOrdinary); }

// The third block of beta: where the searches evaluate.
double* evaluation_point(PreparedData* data, FitState* fit) { return fit->beta + 2 * int64_t{data->param_count}; }

// Scatters the free parameters' values over the evaluation point; every
// other coefficient is 0.
void scatter_free_parameters(void* context) {
  auto* state = static_cast<ProcedureState*>(context);
  const int32_t p = state->data.param_count;
  double* beta = evaluation_point(&state->data, &state->fit);
  const double* point = state->inference.pl_problem->point;
  int32_t k = 0;
  for (int32_t j = 0; j < p; ++j) beta[j] = state->fit.sweep_status[j] == '1' ? point[k++] : 0.0;
}

double compute_pl_objective(void* context, int32_t*) {
  auto* state = static_cast<ProcedureState*>(context);
  state->fit.loglik_value(state, evaluation_point(&state->data, &state->fit), 0);
  return -state->fit.log_likelihood;
}

// The objective's Hessian (the information) and gradient (minus the
// score) over the free parameters, from the Newton evaluator.
int32_t compute_pl_derivatives(void* context) {
  auto* state = static_cast<ProcedureState*>(context);
  const int32_t p = state->data.param_count;
  state->fit.loglik_newton(state, evaluation_point(&state->data, &state->fit));
  const double* block = state->fit.derivative_block;
  ProfileLimitProblem* problem = state->inference.pl_problem;
  int64_t h = 0;
  int32_t a = 0;
  for (int32_t i = 0; i < p; ++i) {
    if (state->fit.sweep_status[i] != '1') continue;
    for (int32_t j = 0; j <= i; ++j)
      if (state->fit.sweep_status[j] == '1') problem->hessian[h++] = block[packed_triangle_count(i) + j];
    problem->gradient[a++] = -block[score_row_offset(p) + i];
  }
  return 0;
}

// After each evaluation of a search: a long run of searches notes how
// many are done, how far the current one has gone and the time the rest
// will take.
void note_search_progress(void* context) {
  auto* state = static_cast<ProcedureState*>(context);
  double elapsed = 0;
  if (!progress_note_due(&state->ledger.analysis_clock, &elapsed)) return;
  const ProfileLimitProblem* problem = state->inference.pl_problem;
  const int32_t done = state->inference.profile_searches + problem->limits_ended;
  const int32_t total = state->inference.profile_search_total;
  const int32_t evaluation = *problem->evaluation_count + 1;
  if (done == 0) {
    host_write_message(kCatalogueProcedure, kMessageProfileProgressUnknown, elapsed, done, total, evaluation);
    return;
  }
  host_write_message(kCatalogueProcedure, kMessageProfileProgress, elapsed, done, total, evaluation,
                     progress_seconds_left(elapsed, done, total));
}

// Points the problem's vectors into the group's work and fills the
// settings. False when the group has no work for the limits.
bool prepare_problem(PreparedData* data, FitState* fit, InferenceResults* inference, int32_t max_evaluations,
                     double singular, double convergence, double alpha, int32_t* counter) {
  ProfileLimitProblem* problem = inference->pl_problem;
  double* work = inference->profile_limit_work;
  if (problem == nullptr || work == nullptr) return false;
  const int32_t p = data->param_count;
  problem->call_hook = 1;
  problem->point = work + kPointBlock * int64_t{p};
  problem->saved_point = work + kSavedBlock * int64_t{p};
  problem->direction_vector = work + kContrastBlock * int64_t{p};
  problem->lower_result = work + lower_result_offset(p);
  problem->upper_result = work + upper_result_offset(p);
  problem->hessian = work + hessian_offset(p);
  problem->gradient = problem->hessian + packed_triangle_count(p);
  problem->max_evaluations = max_evaluations;
  problem->evaluation_count = counter;
  problem->singularity_tolerance = singular;
  problem->convergence_tolerance = convergence;
  problem->limit_alpha = alpha;
  int32_t n = 0;
  for (int32_t j = 0; j < p; ++j)
    if (fit->sweep_status[j] == '1') ++n;
  problem->free_count = n;
  return true;
}

// One search from the estimates (packed in `estimates`); the two limits'
// values come back.
int32_t search(ProcedureState* state, const double* estimates, double full_log_likelihood, double* lower,
               double* upper) {
  ProfileLimitProblem* problem = state->inference.pl_problem;
  std::copy(estimates, estimates + problem->free_count, problem->point);
  problem->objective_at_estimate = -full_log_likelihood;
  problem->lower_result[0] = problem->upper_result[0] = missing();
  const int32_t code = profile_likelihood_limits(state, problem, &compute_pl_objective, &compute_pl_derivatives,
                                                 &note_search_progress, &scatter_free_parameters);
  state->inference.profile_searches += kSearchesPerCombination;
  // A search that could not have its work memory leaves both limits
  // missing, never the values of an earlier search, and says so: the BY
  // group ends with the code of memory that ran out within it.
  if (code == 1) {
    host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, "of the profile-likelihood search");
    raise_completion_code(&state->ledger, kCodeGroupMemory);
  }
  *lower = code == 1 ? missing() : problem->lower_result[0];
  *upper = code == 1 ? missing() : problem->upper_result[0];
  return code;
}

// The free positions of effect e's estimable columns start at `u`; the
// searches of a qualifying effect fill the per-parameter limits. Returns
// the largest search code.
struct ParameterSearch {
  ProcedureState* state;
  const double* estimates;
  double full_log_likelihood;
  double* contrast;
  double* lower_limits;
  double* upper_limits;
  int32_t code = 0;
  // Set to walk the parameters only to count those searched.
  bool counting = false;
  int32_t searched = 0;

  void at(int32_t column, int32_t position) {
    if (counting) {
      ++searched;
      return;
    }
    contrast[position] += 1.0;
    code = std::max(code, search(state, estimates, full_log_likelihood, &lower_limits[column], &upper_limits[column]));
    contrast[position] -= 1.0;
  }
};

int32_t free_columns(const FitState* fit, const ModelEffect& effect) {
  int32_t count = 0;
  for (int32_t j = 0; j < effect.column_count; ++j)
    if (fit->sweep_status[effect.first_column + j] == '1') ++count;
  return count;
}

// Each estimable column of the effect on its own coefficient, in order.
void search_each_column(ParameterSearch& s, const ModelEffect& effect, int32_t* u) {
  for (int32_t j = 0; j < effect.column_count; ++j) {
    const int32_t column = effect.first_column + j;
    if (s.state->fit.sweep_status[column] != '1') continue;
    s.at(column, (*u)++);
  }
}

// An EFFECT-coded CLASS effect: level j against the last level, whose row
// is all -1, is 2 b_j plus the effect's other coefficients.
void search_effect_coded(ParameterSearch& s, const ModelEffect& effect, int32_t* u) {
  const int32_t first = *u, count = free_columns(&s.state->fit, effect);
  std::fill(s.contrast + first, s.contrast + first + count, 1.0);
  search_each_column(s, effect, u);
  std::fill(s.contrast + first, s.contrast + first + count, 0.0);
}

void search_effect(ParameterSearch& s, const DesignModel* design, int32_t e, int32_t* u) {
  const ProcedureState* state = s.state;
  const ModelEffect& effect = design->effects[e];
  const int32_t numeric = effect.continuous_count, classes = effect.class_count, built = effect.constructed_count;
  const int32_t free = free_columns(&state->fit, effect);
  if (numeric == 1 && classes == 0 && built == 0) {
    if (free == 0) return;
    if (member_shared(&state->fit, design, e, kNumericMember, effect.continuous[0])) {
      *u += free;
      return;
    }
    search_each_column(s, effect, u);
    return;
  }
  if (numeric == 0 && classes == 1 && built == 0) {
    const int32_t variable = effect.class_members[0];
    const int32_t param = design->classes[variable].param;
    if (member_shared(&state->fit, design, e, kClassMember, variable)) {
      *u += free;
    } else if (state->design.glm_coding || param == kParamReference) {
      search_each_column(s, effect, u);
    } else if (param == kParamEffect) {
      search_effect_coded(s, effect, u);
    } else {
      *u += free;
    }
    return;
  }
  if (numeric == 1 && classes == 1 && built == 0 && effect.nested_count == 1 &&
      !member_shared(&state->fit, design, e, kClassMember, effect.class_members[0]) &&
      !member_shared(&state->fit, design, e, kNumericMember, effect.continuous[0])) {
    search_each_column(s, effect, u);
    return;
  }
  *u += free;
}

}  // namespace

const double* parameter_pl_lower_limits(const PreparedData* data, const InferenceResults* inference) {
  return inference->profile_limit_work != nullptr
             ? inference->profile_limit_work + lower_limits_offset(data->param_count)
             : nullptr;
}

const double* parameter_pl_upper_limits(const PreparedData* data, const InferenceResults* inference) {
  return inference->profile_limit_work != nullptr
             ? inference->profile_limit_work + upper_limits_offset(data->param_count)
             : nullptr;
}

void start_profile_limit_progress(StepLedger* ledger, InferenceResults* inference, int32_t combinations) {
  start_progress_clock(&ledger->analysis_clock);
  inference->profile_searches = 0;
  inference->profile_search_total =
      static_cast<int32_t>(std::min<int64_t>(int64_t{kSearchesPerCombination} * combinations, INT32_MAX));
}

int32_t compute_parameter_pl_limits(ProcedureState* state) {
  int32_t counter = 0;
  if (!prepare_problem(&state->data, &state->fit, &state->inference, state->settings.maxiter, state->settings.singular,
                       state->settings.plconv, state->settings.risk_alpha, &counter))
    return 1;
  const int32_t p = state->data.param_count;
  const double full = state->fit.log_likelihood;
  double* estimates = state->fit.beta + p;
  int32_t n = 0;
  for (int32_t j = 0; j < p; ++j)
    if (state->fit.sweep_status[j] == '1') estimates[n++] = state->fit.beta[j];
  ProfileLimitProblem* problem = state->inference.pl_problem;
  double* lower = state->inference.profile_limit_work + lower_limits_offset(p);
  double* upper = state->inference.profile_limit_work + upper_limits_offset(p);
  std::fill(problem->direction_vector, problem->direction_vector + p, 0.0);
  std::fill(lower, lower + p, missing());
  std::fill(upper, upper + p, missing());
  ParameterSearch s{state, estimates, full, problem->direction_vector, lower, upper};
  const DesignModel* design = state->design.model.design;
  // The first walk counts the searches, the second makes them.
  for (const bool counting : {true, false}) {
    s.counting = counting;
    if (!counting) start_profile_limit_progress(&state->ledger, &state->inference, s.searched);
    int32_t u = 0;
    for (int32_t e = 0; e < design->effect_count; ++e)
      if (state->fit.effect_status[e] < '2') search_effect(s, design, e, &u);
  }
  state->fit.log_likelihood = full;
  return s.code;
}

int32_t compute_hazard_ratio_pl_limits(ProcedureState* state, const HazardRatioRequest* request,
                                       const double* coefficients, double* lower, double* upper) {
  *lower = *upper = missing();
  int32_t counter = 0;
  if (!prepare_problem(&state->data, &state->fit, &state->inference, request->plmaxiter, request->plsingular,
                       request->plconv, request->alpha, &counter))
    return 1;
  const int32_t p = state->data.param_count;
  const double full = state->fit.log_likelihood;
  ProfileLimitProblem* problem = state->inference.pl_problem;
  double* estimates = state->fit.beta + p;
  int32_t n = 0;
  for (int32_t j = 0; j < p; ++j) {
    if (state->fit.sweep_status[j] != '1') continue;
    estimates[n] = state->fit.beta[j];
    problem->direction_vector[n++] = coefficients[j];
  }
  const int32_t code = search(state, estimates, full, lower, upper);
  state->fit.log_likelihood = full;
  return code;
}
