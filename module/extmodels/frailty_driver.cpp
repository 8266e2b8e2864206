// The shared-frailty fit of one BY group (fit_frailty_model): the fixed
// effects that can be estimated, the variance's search around the inner
// fits, the covariances of the estimates, the convergence report and the
// tables.
//
// The inverses of the Hessian of the penalised objective go through the
// dense engine (numeric/dense_engine.h), on the RANDOM statement's threads
// (NTHREADS=, at most THREADS/CPUCOUNT and the host's cores), for both
// distributions: its factorisation is the fit's largest work with many
// frailties. Its matrices of order p + q grow with the square of the
// frailties: before any is made, the fit checks that together they stay
// within its share of the run's memory.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "extmodels/frailty_fit.h"
#include "likelihood/derivative_block.h"
#include "fit/fit_messages.h"
#include "fit/pivot_sweeps.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/memory_room.h"
#include "host/pools.h"
#include "host/progress_clock.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "host/thread_options.h"
#include "inference/fit_report_parts.h"
#include "missing_values.h"
#include "numeric/dense_engine.h"
#include "packed_index.h"
#include "optimizer_records.h"

namespace {

constexpr double kDefaultInitialVariance = 1.0;
// Our own: the fit stopped because a Hessian could not be inverted; the
// dense engine could not be started; its memory or threads failed.
constexpr int32_t kMessageFrailtyInversionFailed = 9160;
constexpr int32_t kMessageFrailtyEngineNotStarted = 9161;
constexpr int32_t kMessageFrailtyEngineResources = 9162;
// (parameters, megabytes the fit would hold, the fit's share, the run's)
constexpr int32_t kMessageFrailtyMemory = 9662;
constexpr int32_t kMessageFrailtyIterations = 749;     // (outer, inner)
constexpr int32_t kMessageFrailtyLimitOne = 762;       // (MAXITER), MAXITER below 2
constexpr int32_t kMessageFrailtyLimit = 763;          // (MAXITER)
constexpr int32_t kMessageFrailtyInnerFailed = 777;    // (outer iteration)
constexpr int32_t kMessageMarginalLoglik = 764;
constexpr int32_t kReasonWidth = sizeof(FitState::convergence_reason);
// theta at or below this has no standard error.
constexpr double kSmallestVarianceWithError = 2.812644285236322e-102;
// The optimizer's statuses that leave no usable solution.
bool run_failed(int32_t status) { return status >= kRunInconsistentConstraints && status <= kRunInternalFailure; }
constexpr int32_t kLineWarning = 2;
constexpr int32_t kLinePlain = 0;

double missing() { return make_missing_value(kMissingOrdinary); }

// The fixed effects the fit estimates: the design columns whose pivots the
// plain Cox information at beta = 0 can sweep (SINGULAR=), in order. With
// every column kept the subset stays null.
bool choose_fixed_columns(ProcedureState* state, RandomEffectSpec* spec) {
  const int32_t m = state->data.param_count;
  GroupArrays arrays(&state->ledger);
  char* eligible = arrays.make<char>(m + 1.0, "the frailty fit's start check");
  char* swept = arrays.make<char>(m + 1.0, "the frailty fit's start check");
  // The point beta = 0 has an array of its own: the evaluators' walks use
  // host_sweep_work for their sums.
  double* zero = arrays.make<double>(std::max(m, 1), "the frailty fit's start check");
  if (arrays.failed()) return false;
  spec->fixed_subset = nullptr;
  state->settings.random_spec = nullptr;
  double* block = state->fit.derivative_block;
  std::fill_n(block, bordered_block_length(m), 0.0);
  double value = 0;
  state->fit.loglik_random(state, zero, &value, block + score_row_offset(m), block);
  state->settings.random_spec = spec;
  for (int32_t j = 0; j < m; ++j) block[singularity_scales_offset(m) + j] = block[packed_diagonal_index(j)];
  std::fill_n(eligible, m, '0');
  const int32_t kept = sweep_eligible_pivots(block, m, eligible, swept, state->fit.host_sweep_work, state->settings.singular);
  std::copy_n(swept, m, state->fit.start_sweep_status);
  std::copy_n(swept, m, state->fit.sweep_status);
  state->fit.swept_count = state->fit.global_score_df = kept;
  int32_t k = 0;
  for (int32_t j = 0; j < m; ++j)
    if (swept[j] == '1') state->fit.swept_index_list[k++] = j;
  spec->fixed_count = kept;
  if (kept == m) return true;
  auto* subset = arrays.make<ParameterSubset>(1, "the frailty fit's fixed effects");
  if (subset == nullptr) return false;
  subset->count = kept;
  subset->indices = kept > 0 ? state->fit.swept_index_list : nullptr;
  spec->fixed_subset = subset;
  return true;
}

// The fit holds these many packed matrices of order n = p + q at once:
// the Hessian, information, covariance and sandwich (4), the dense
// engine's work of up to three unpacked matrices (6), the inverse of the
// frailties' block (1) and the optimizer's Hessian (1).
constexpr double kPackedMatricesHeld = 12;
constexpr double kMegabyte = 1048576.0;

// The memory the fit's matrices take, checked before any of them is made:
// a fit that would hold more than its share of the run's memory is not
// started (116), where it would otherwise be taken from the system piece
// by piece until the system stops the run.
bool fit_memory_available(StepLedger* ledger, const RandomEffectSpec* spec) {
  const double n = spec->param_total;
  const double bytes = sizeof(double) * kPackedMatricesHeld * n * (n + 1) / 2;
  const MemoryRoom room = memory_room();
  if (bytes <= room.analysis) return true;
  host_write_message(kCatalogueProcedure, kMessageFrailtyMemory, spec->param_total, bytes / kMegabyte,
                     room.analysis / kMegabyte, room.run / kMegabyte);
  raise_completion_code(ledger, kCodeGroupMemory);
  return false;
}

// The fit's vectors and packed matrices of order n (group pool).
bool allocate_fit_storage(StepLedger* ledger, StepSettings* settings, PreparedData* data, RandomEffectSpec* spec) {
  const int32_t m = data->param_count;
  const double n = spec->param_total;
  const double packed = n * (n + 1) / 2;
  GroupArrays arrays(ledger);
  spec->parameters = arrays.make<double>(std::max(n, 1.0), "the frailty fit's parameters");
  spec->gradient = arrays.make<double>(std::max(n, 1.0), "the frailty fit's gradient");
  spec->hessian = arrays.make<double>(std::max(packed, 1.0), "the frailty fit's Hessian");
  spec->information = arrays.make<double>(std::max(packed, 1.0), "the frailty fit's information");
  spec->inverse_hessian = arrays.make<double>(std::max(packed, 1.0), "the frailty fit's covariance");
  spec->sandwich = arrays.make<double>(std::max(packed, 1.0), "the frailty fit's sandwich covariance");
  spec->theta_history = arrays.make<double>(2.0 * (std::max(settings->maxiter, 0) + 1), "the variance's history");
  // A history row per outer iteration: MAXITER + 1, and the evaluations the
  // GAMMA search may make past its limit.
  spec->history_count = 0;
  spec->history_room = std::max(settings->maxiter, 0) + 4;
  spec->history_rows = arrays.make<FrailtyHistoryRow>(spec->history_room, "the iteration history");
  spec->fixed_estimates = arrays.make<double>(std::max(m, 1), "the fixed effects' estimates");
  spec->fixed_covariance = arrays.make<double>(std::max(m * (m + 1.0) / 2, 1.0), "the fixed effects' covariance");
  spec->fixed_sandwich = arrays.make<double>(std::max(m * (m + 1.0) / 2, 1.0), "the fixed effects' covariance");
  return !arrays.failed();
}

// The dense engine of the fit, on the RANDOM statement's threads as far
// as THREADS, CPUCOUNT and the host's cores allow. A failure to make it
// ends the step (1012).
void start_engine(StepLedger* ledger, FitState* fit_state, RandomEffectSpec* spec) {
  const double n = spec->param_total;
  GroupArrays arrays(ledger);
  auto* work = arrays.make<FrailtyWork>(1, "the frailty fit's dense work");
  const int32_t q = spec->frailty_count;
  if (work == nullptr) return;
  // 3n(n + 1) doubles: the tolerances and up to three unpacked matrices.
  work->work = arrays.make<double>(3 * n * (n + 1) + 1, "the frailty fit's dense work");
  work->singular_marks = arrays.make<char>(n + 1, "the frailty fit's dense work");
  work->random_block_inverse = arrays.make<double>(q * (q + 1.0) / 2 + 1, "the frailty fit's dense work");
  if (arrays.failed()) return;
  uint8_t threads_on = 0;
  int32_t cpu_count = 0;
  read_thread_options(&threads_on, &cpu_count);
  work->thread_count = threads_on != 0 ? std::max(1, std::min(spec->thread_count, cpu_count)) : 1;
  work->pool = host_create_pool(0, 0, 0);
  int32_t status = kDenseNoMemory;
  if (work->pool != nullptr) work->engine = create_dense_context(work->pool, nullptr, &status);
  if (work->engine == nullptr || set_dense_option(work->engine, 0, work->thread_count) +
                                         set_dense_option(work->engine, 23, 1) != 0 ||
      start_dense_workers(work->engine) != 0) {
    if (work->engine != nullptr) destroy_dense_context(&work->engine);
    if (work->pool != nullptr) host_destroy_pool(work->pool);
    host_write_message(kCatalogueProcedure, kMessageFrailtyEngineNotStarted, status);
    host_end_step(kCodeSetupFailure, 0);
  }
  fit_state->frailty_work = work;
}

void release_engine(FitState* fit) {
  FrailtyWork* work = fit->frailty_work;
  fit->frailty_rank_terms = nullptr;
  if (work == nullptr) return;
  destroy_dense_context(&work->engine);
  if (work->pool != nullptr) host_destroy_pool(work->pool);
  work->pool = nullptr;
  fit->frailty_work = nullptr;
}

// The inverse of the Hessian at the inner fit's solution: 0, or the
// engine's status. On the low-rank road only the fixed effects' blocks of
// the inverse and the sandwich are made; what the tables read of the whole
// matrices comes from the factors once the fit ends.
int32_t invert_hessian(FitState* fit, RandomEffectSpec* spec) {
  if (fit->frailty_work->low_rank != nullptr) {
    low_rank_fixed_blocks(spec, fit->frailty_work);
    return kDenseSuccess;
  }
  return invert_packed_by_engine(spec->param_total, spec->hessian, spec->inverse_hessian, nullptr,
                                 fit->frailty_work);
}

enum class Outcome { kConverged, kNotConverged, kInnerFailed, kInversionFailed };

struct FitOutcome {
  Outcome outcome = Outcome::kNotConverged;
  int32_t engine_status = 0;
};

FitOutcome run_lognormal(ProcedureState* state, RandomEffectSpec* spec) {
  FitOutcome result;
  for (spec->outer_iteration = 0; spec->outer_iteration <= state->settings.maxiter;) {
    spec->inv_theta = 1.0 / spec->theta;
    if (run_frailty_inner_fit(state) != 0) return {Outcome::kInnerFailed, 0};
    const int32_t status = run_frailty_optimizer(state);
    if (run_failed(status)) return {Outcome::kInnerFailed, 0};
    if (!frailty_hessian_at_solution(&state->settings, &state->fit)) return {Outcome::kInnerFailed, 0};
    if (const int32_t inverted = invert_hessian(&state->fit, spec); inverted != kDenseSuccess)
      return {Outcome::kInversionFailed, inverted};
    note_frailty_fit_progress(&state->ledger, &state->settings);
    const double previous = spec->theta;
    if (const int32_t updated = update_lognormal_variance(state, spec->outer_iteration); updated != 0)
      return {Outcome::kInversionFailed, updated};
    note_frailty_fit_progress(&state->ledger, &state->settings);
    spec->change_mark = 0;
    double change = compute_max_parameter_change(&previous, &spec->theta, 1, state->settings.singular, &spec->change_mark);
    bool converged = spec->change_mark == 0 ? change < spec->pconv
                                            : (is_missing(spec->abspconv) ? change < spec->pconv : change < spec->abspconv);
    if (!converged && !is_missing(spec->abspconv)) {
      spec->change_mark = 2;
      change = std::fabs(previous - spec->theta);
      converged = change < spec->abspconv;
    }
    spec->criterion = change;
    const bool absolute = spec->change_mark == 2 || (spec->change_mark == 1 && !is_missing(spec->abspconv));
    record_variance_change(spec, change, absolute ? spec->abspconv : spec->pconv);
    if (state->settings.bayes == nullptr && !state->settings.noprint && state->settings.itprint) write_frailty_history_row(&state->settings);
    if (converged) {
      result.outcome = Outcome::kConverged;
      // The estimate is the variance the last inner fit was made at.
      spec->theta = spec->theta_estimate;
      spec->inv_theta = 1.0 / spec->theta;
      return result;
    }
    ++spec->outer_iteration;
  }
  return result;
}

FitOutcome run_gamma(ProcedureState* state, RandomEffectSpec* spec) {
  FitOutcome result;
  const int32_t search = search_gamma_theta(state);
  if (search == 2) return {Outcome::kInnerFailed, 0};
  result.outcome = search == 0 ? Outcome::kConverged : Outcome::kNotConverged;
  // The final fit at the variance found; its status decides as the
  // search's did.
  spec->inv_theta = 1.0 / spec->theta;
  if (run_frailty_inner_fit(state) != 0 || run_failed(run_frailty_optimizer(state)) ||
      !frailty_hessian_at_solution(&state->settings, &state->fit))
    return {Outcome::kInnerFailed, 0};
  if (const int32_t inverted = invert_hessian(&state->fit, spec); inverted != kDenseSuccess)
    return {Outcome::kInversionFailed, inverted};
  if (state->fit.frailty_work->low_rank != nullptr) return result;
  // The sandwich: the information at the solution between the inverses.
  std::copy_n(spec->hessian, packed_triangle_count(spec->param_total), spec->information);
  const int32_t p = spec->fixed_count;
  for (int32_t i = 0; i < spec->frailty_count; ++i) {
    const double w = spec->parameters[p + i];
    spec->information[packed_diagonal_index(p + i)] -= std::exp(std::min(w, 709.0)) * spec->inv_theta;
  }
  if (const int32_t status = sandwich_by_engine(spec, state->fit.frailty_work); status != kDenseSuccess)
    return {Outcome::kInversionFailed, status};
  return result;
}

// The note, and under a fit that did not converge the warning lines.
void report_convergence(StepLedger* ledger, StepSettings* settings, FitState* fit, OutputSetup* output, RandomEffectSpec* spec, const FitOutcome& result) {
  const bool printing = settings->bayes == nullptr && !settings->noprint;
  if (result.outcome == Outcome::kConverged) {
    fit->fit_status = kFitConverged;
    const bool pconv = spec->pconv > spec->criterion && spec->change_mark != 2;
    const char* name = pconv ? "PCONV" : "ABSPCONV";
    const double value = pconv ? spec->pconv : spec->abspconv;
    host_write_message(kCatalogueProcedure, kMessageConverged, name, value);
    host_write_message(kCatalogueProcedure, kMessageFrailtyIterations, spec->outer_iteration, spec->inner_iterations);
    if (settings->noprint) return;
    std::memset(fit->convergence_reason, ' ', kReasonWidth);
    host_format_message(fit->convergence_reason, kReasonWidth, kCatalogueProcedure, kMessageConvergedReason, name,
                        value);
    HostObject* instance = open_table_instance(output->output_manager, output->convergence_table,
                                               "Quor.Tolma.ConvergenceStatus", {integer_dynamic("NoHistory", 1)});
    emit_table_row(output->convergence_table);
    end_table_rows(output->convergence_table, kKeyEndRows300);
    close_table_instance(output->output_manager, instance);
    return;
  }
  fit->fit_status = kFitNotConverged;
  raise_completion_code(ledger, kCodeWarning);
  TextObject* warning = nullptr;
  // Memory or threads the engine could not have end the group as a failed
  // allocation does; a matrix that cannot be factored is a fit that did
  // not converge.
  const bool resources = result.engine_status == kDenseNoMemory || result.engine_status == kDenseJoinFailed;
  if (result.outcome == Outcome::kInversionFailed && resources) {
    host_write_message(kCatalogueProcedure, kMessageFrailtyEngineResources, result.engine_status);
    raise_completion_code(ledger, kCodeGroupMemory);
    warning = host_text_from_message(kCatalogueProcedure, kMessageFrailtyEngineResources, result.engine_status);
  } else if (result.outcome == Outcome::kInversionFailed) {
    host_write_message(kCatalogueProcedure, kMessageFrailtyInversionFailed, result.engine_status);
    warning = host_text_from_message(kCatalogueProcedure, kMessageFrailtyInversionFailed, result.engine_status);
  } else if (result.outcome == Outcome::kNotConverged) {
    const int32_t number = settings->maxiter < 2 ? kMessageFrailtyLimitOne : kMessageFrailtyLimit;
    host_write_message(kCatalogueProcedure, number, settings->maxiter);
    warning = host_text_from_message(kCatalogueProcedure, number, settings->maxiter);
  } else {
    host_write_message(kCatalogueProcedure, kMessageFrailtyInnerFailed, spec->outer_iteration);
    warning = host_text_from_message(kCatalogueProcedure, kMessageFrailtyInnerFailed, spec->outer_iteration);
  }
  if (!printing) return;
  write_text_line(output->output_manager, kLineWarning, 'l', warning);
  write_text_line(output->output_manager, kLinePlain, 'l', host_text_from_catalogue(kCatalogueLabels, kTextUnreliableFit));
  write_text_block(output->output_manager, host_text_from_catalogue(kCatalogueLabels, kTextUnreliableFitBlock));
}

// The fixed effects in design-column positions: the kept columns' estimates
// and covariances, zero for the others.
void map_fixed_results(PreparedData* data, FitState* fit, RandomEffectSpec* spec) {
  const int32_t m = data->param_count, p = spec->fixed_count;
  std::fill_n(spec->fixed_estimates, m, 0.0);
  std::fill_n(spec->fixed_covariance, packed_triangle_count(m), 0.0);
  std::fill_n(spec->fixed_sandwich, packed_triangle_count(m), 0.0);
  auto column = [&](int32_t k) { return spec->fixed_subset != nullptr ? spec->fixed_subset->indices[k] : k; };
  for (int32_t k = 0; k < p; ++k) {
    const int32_t ck = column(k);
    spec->fixed_estimates[ck] = spec->parameters[k];
    for (int32_t j = 0; j <= k; ++j) {
      const int64_t to = packed_index(ck, column(j)), from = packed_index(k, j);
      spec->fixed_covariance[to] = spec->inverse_hessian[from];
      spec->fixed_sandwich[to] = spec->sandwich[from];
    }
  }
  std::copy_n(spec->fixed_estimates, m, fit->beta);
  fit->covariance = spec->fixed_covariance;
}

// The standard error of a LOGNORMAL variance from P, the frailties' block
// of H^-1 (REML) or the inverse of H's frailties' block (ML): with t =
// trace P and g half the squared Frobenius norm of P,
//   se^2 = 2 theta^2 / (q - 2t/theta + 2g/theta^2).
void set_theta_stderr(FitState* fit, RandomEffectSpec* spec) {
  spec->theta_stderr = missing();
  if (spec->distribution != kFrailtyLognormal) return;
  FrailtyWork* work = fit->frailty_work;
  const int32_t q = spec->frailty_count, p = spec->fixed_count;
  const bool ml = spec->ml != 0;
  const double th = spec->theta_estimate;
  if (!(th > kSmallestVarianceWithError)) return;
  if (work->low_rank != nullptr) {
    if (!low_rank_factored(work)) return;
    const FrailtyBlockSummary summary = low_rank_block_summary(work, true);
    const double t = ml ? summary.trace_inverse : summary.trace_covariance;
    const double g = (ml ? summary.norm_inverse : summary.norm_covariance) / 2;
    const double d = q - 2 * t / th + 2 * g / (th * th);
    if (d > 0) spec->theta_stderr = std::sqrt(2 * th * th / d);
    return;
  }
  // ML needs the inverse of the last inner fit's block; without it (a loop
  // that stopped before its update) there is no standard error.
  if (ml && !work->random_block_valid) return;
  double t = 0, g = 0;
  for (int32_t i = 0; i < q; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const double v = ml ? work->random_block_inverse[packed_index(i, j)] : spec->inverse_hessian[packed_index(p + i, p + j)];
      if (i == j) {
        t += v;
        g += v * v / 2;
      } else {
        g += v * v;
      }
    }
  const double d = q - 2 * t / th + 2 * g / (th * th);
  if (d > 0) spec->theta_stderr = std::sqrt(2 * th * th / d);
}

void print_fit_statistics(OutputSetup* output, RandomEffectSpec* spec) {
  FitStatisticsRow* row = output->fit_statistics_row;
  HostObject* table = output->fit_statistics_table;
  HostObject* instance = open_table_instance(output->output_manager, table, "Quor.Tolma.FitStatisticsR");
  std::memset(row->text, ' ', sizeof row->text);
  host_format_message(row->text, sizeof row->text, kCatalogueProcedure, kMessageMarginalLoglik);
  row->with_covariates = spec->marginal_loglik;
  emit_table_row(table);
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
}

void print_results(ProcedureState* state, RandomEffectSpec* spec) {
  print_fit_statistics(&state->output, spec);
  print_frailty_global_tests(state);
  print_covariance_parameters(&state->settings, &state->output);
  if (state->settings.type3 != 0) {
    if (state->design.glm_coding)
      print_frailty_type3_class(state);
    else
      print_frailty_type3(state);
  }
  print_parameter_estimates(state, spec->fixed_covariance, 0, 0);
  if (state->settings.hazard_ratio_requests[0] != nullptr) print_hazard_ratios(state);
  if (state->settings.covb || state->settings.corrb) print_covb_corrb(state, spec->fixed_covariance, 0, 0);
  if (spec->solution) print_frailty_solution(state);
}

}  // namespace

int32_t fit_frailty_model(ProcedureState* state) {
  RandomEffectSpec* spec = state->settings.random_spec;
  spec->estimates_ready = 0;
  const int32_t m = state->data.param_count;
  GroupArrays arrays(&state->ledger);
  state->fit.start_sweep_status = arrays.make<char>(m + 1.0, "the start sweep's pivot marks");
  state->fit.swept_index_list = arrays.make<int32_t>(std::max(m, 1), "the estimable parameters' list");
  if (arrays.failed() || !choose_fixed_columns(state, spec)) return 1;
  spec->param_total = spec->fixed_count + spec->frailty_count;
  if (!fit_memory_available(&state->ledger, spec) || !allocate_fit_storage(&state->ledger, &state->settings, &state->data, spec)) return 1;
  start_progress_clock(&state->ledger.analysis_clock);
  spec->theta = is_missing(spec->initial_variance) ? kDefaultInitialVariance : spec->initial_variance;
  spec->inv_theta = 1.0 / spec->theta;
  spec->theta_estimate = spec->theta;
  spec->outer_iteration = spec->inner_iterations = 0;
  spec->criterion = 0;
  spec->latest_change = spec->earlier_change = spec->change_tolerance = 0;
  spec->change_mark = 0;
  spec->marginal_loglik = missing();
  spec->use_dense_engine = 1;
  start_engine(&state->ledger, &state->fit, spec);
  if (state->fit.frailty_work == nullptr) return 1;
  if (!choose_low_rank_road(state)) {
    release_engine(&state->fit);
    return 1;
  }

  FitOutcome result = spec->distribution == kFrailtyGamma ? run_gamma(state, spec) : run_lognormal(state, spec);
  const bool printing = state->settings.bayes == nullptr && !state->settings.noprint;
  const bool reached = result.outcome == Outcome::kConverged || result.outcome == Outcome::kNotConverged;
  if (reached && printing && low_rank_factored(state->fit.frailty_work)) prepare_low_rank_tables(state->fit.frailty_work);
  if (spec->history_count > 0) print_frailty_history(&state->settings, &state->output);
  report_convergence(&state->ledger, &state->settings, &state->fit, &state->output, spec, result);
  const bool usable = result.outcome == Outcome::kConverged || result.outcome == Outcome::kNotConverged;
  if (usable) {
    map_fixed_results(&state->data, &state->fit, spec);
    spec->estimates_ready = 1;
    set_theta_stderr(&state->fit, spec);
    state->fit.log_likelihood = spec->marginal_loglik;
    if (state->settings.bayes == nullptr && !state->settings.noprint) print_results(state, spec);
  }
  release_engine(&state->fit);
  return state->fit.fit_status;
}
