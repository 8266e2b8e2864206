// The inner fit of the frailty model through the optimizer bridge: the
// problem handed to the optimizer, its run and the iteration history of the variance's search.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "extmodels/frailty_fit.h"
#include "likelihood/derivative_block.h"
#include "frontend/ground/optimizer_use.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "optimizer_records.h"

namespace {

// Without an NLOPTIONS statement every inner fit is held to these: the
// outer procedures compare the objectives and estimates of fits at nearby
// variances, so each fit's maximum is wanted to well below the changes
// PCONV= looks at.
constexpr double kInnerGconv = 1e-15;
constexpr int32_t kLineWarning = 2;

const BridgeOperations* operations(const FitState* fit) { return fit->optimizer->operations; }

// The technique: NLOPTIONS', else by the problem's size, chosen afresh for
// every problem so that one BY group's choice is not another's.
int32_t choose_technique(StepSettings* settings, FitState* fit, int32_t n) {
  RandomEffectSpec* spec = settings->random_spec;
  if (const int32_t given = given_technique(settings, fit); given != kTechniqueNotSet) return given;
  return n <= kLargestNewtonProblem || spec->newton_steps ? kTechniqueNewtonRaphson : kTechniqueQuasiNewton;
}

// The optimizer prints its own tables under NLOPTIONS only, and never
// under NOPRINT; then a line names the variance each run is made at.
void set_printing(StepSettings* settings, FitState* fit, OutputSetup* output) {
  const bool printing = optimizer_may_print(settings, fit) && settings->bayes == nullptr;
  set_optimizer_printing(fit, output, printing);
  if (!printing) return;
  static constexpr char kTitle[] = "Theta = %-g";
  write_text_line(output->output_manager, kLineWarning, 'l',
                  host_text_from_format(kTitle, static_cast<int32_t>(sizeof kTitle - 1), settings->random_spec->theta));
}

}  // namespace

int32_t given_technique(StepSettings* settings, FitState* fit) {
  RandomEffectSpec* spec = settings->random_spec;
  if (!spec->given_technique_read) {
    spec->given_technique = fit->optimizer->options->technique;
    spec->given_technique_read = 1;
  }
  return spec->given_technique;
}

int32_t run_frailty_inner_fit(ProcedureState* state) {
  OptimizerHandle* handle = state->fit.optimizer;
  RandomEffectSpec* spec = state->settings.random_spec;
  const int32_t n = spec->param_total;
  // The low-rank road takes its own Newton steps: the optimizer is not used.
  if (state->fit.frailty_work != nullptr && state->fit.frailty_work->low_rank != nullptr) return n == 0 ? 3 : 0;
  const int32_t technique = choose_technique(&state->settings, &state->fit, n);
  begin_optimizer_problem(&state->fit);
  OptimizerOptionsRecord* options = handle->options;
  if (state->fit.nloptions_statement == nullptr) {
    options->gconv = kInnerGconv;
    options->absgconv = kInnerGradientBound;
  }
  options->technique = technique;
  options->problem_size = n;
  options->start_vector = spec->parameters;
  options->option_flags[0] = options->option_flags[1] = 1;
  options->user_pointer = state;
  OptimizerCallbacks* callbacks = handle->callbacks;
  callbacks->objective = reinterpret_cast<void*>(&compute_frailty_objective);
  callbacks->gradient = reinterpret_cast<void*>(&compute_frailty_gradient);
  callbacks->hessian = reinterpret_cast<void*>(&compute_frailty_hessian);
  set_printing(&state->settings, &state->fit, &state->output);
  if (reinterpret_cast<OptimizerCheckFn>(operations(&state->fit)->slot[kOptimizerCheck / 8])(handle) != 0) return 2;
  return n == 0 ? 3 : 0;
}

namespace {

int32_t run_once(StepSettings* settings, FitState* fit) {
  OptimizerHandle* handle = fit->optimizer;
  RandomEffectSpec* spec = settings->random_spec;
  const int32_t status = reinterpret_cast<OptimizerRunFn>(operations(fit)->slot[kOptimizerRun / 8])(handle);
  spec->objective = handle->results->problem->objective;
  spec->inner_iterations += handle->results->iteration->iterations;
  spec->max_gradient = handle->results->iteration->max_abs_gradient;
  return status;
}

// Whether the quasi-Newton steps that the fit chose itself stalled: with a
// small variance the frailties' curvature 1/theta dwarfs the fixed
// effects', and the line search of the quasi-Newton method can fail on
// that scaling where Newton-Raphson steps, which see the curvature, do not.
bool quasi_newton_stalled(const StepSettings* settings, const FitState* fit, int32_t status) {
  return settings->random_spec->given_technique == kTechniqueNotSet &&
         fit->optimizer->options->technique == kTechniqueQuasiNewton &&
         (status == kRunInternalFailure || status == kRunNoProgress);
}

}  // namespace

int32_t run_frailty_optimizer(ProcedureState* state) {
  RandomEffectSpec* spec = state->settings.random_spec;
  FrailtyWork* work = state->fit.frailty_work;
  if (work != nullptr && work->low_rank != nullptr) return run_low_rank_newton(state);
  int32_t status = run_once(&state->settings, &state->fit);
  if (quasi_newton_stalled(&state->settings, &state->fit, status)) {
    // Newton-Raphson steps go on from where the quasi-Newton steps stopped.
    spec->newton_steps = 1;
    const int32_t ready = run_frailty_inner_fit(state);
    spec->newton_steps = 0;
    if (ready == 0) status = run_once(&state->settings, &state->fit);
  }
  if (work != nullptr) work->random_block_valid = false;
  return status;
}

bool frailty_hessian_at_solution(StepSettings* settings, FitState* fit) {
  OptimizerHandle* handle = fit->optimizer;
  RandomEffectSpec* spec = settings->random_spec;
  // The low-rank road's factors at the solution stand for the Hessian.
  if (fit->frailty_work != nullptr && fit->frailty_work->low_rank != nullptr) return true;
  handle->results->matrix->covariance_mode = kCovarianceHessian;
  if (reinterpret_cast<OptimizerCovarianceFn>(operations(fit)->slot[kOptimizerCovariance / 8])(handle) != 0)
    return false;
  const double* packed = handle->results->matrix->packed;
  std::copy_n(packed, packed_triangle_count(spec->param_total), spec->hessian);
  return true;
}

void write_frailty_history_row(StepSettings* settings) {
  RandomEffectSpec* spec = settings->random_spec;
  if (spec->history_count >= spec->history_room) return;
  spec->history_rows[spec->history_count++] =
      FrailtyHistoryRow{spec->outer_iteration, spec->inner_iterations, spec->marginal_loglik, spec->abs_resid,
                        spec->max_gradient,    spec->theta_estimate,    spec->theta_gradient};
}

void print_frailty_history(StepSettings* settings, OutputSetup* output) {
  RandomEffectSpec* spec = settings->random_spec;
  FrailtyHistoryRow& row = spec->history_row;
  if (spec->history_object == nullptr) {
    HostObject* table =
        create_table_object(output, &spec->history_object, "IterHistory", literal_label("Iteration History"), 1);
    const bool lognormal = spec->distribution == kFrailtyLognormal;
    add_table_column(table, ColumnSpec{kColumnInteger, "Iteration", &row.iteration});
    add_table_column(table, ColumnSpec{kColumnInteger, "Subiter", &row.subiterations});
    add_table_column(table, ColumnSpec{kColumnNumeric, "Objective", &row.objective});
    if (lognormal) {
      add_table_column(table, ColumnSpec{kColumnNumeric, "Change", &row.change});
      add_table_column(table, ColumnSpec{kColumnNumeric, "MaxGradient", &row.max_gradient});
    }
    ColumnSpec variance{kColumnNumeric, "CovParm1", &row.variance, literal_label("CovParm1")};
    variance.column_template = "Parm";
    add_table_column(table, variance);
    if (lognormal) {
      ColumnSpec slope{kColumnNumeric, "Gradient1", &row.gradient, literal_label("Gradient1")};
      slope.column_template = "Gradient";
      add_table_column(table, slope);
    }
    end_table_columns(table);
  }
  const char* distribution = spec->distribution == kFrailtyGamma ? "GAMMA" : "LOGNORMAL";
  HostObject* instance = open_table_instance(output->output_manager, spec->history_object, "Quor.Tolma.IterHistoryR",
                                             {text_dynamic("FrailtyDist", distribution)});
  for (int32_t k = 0; k < spec->history_count; ++k) {
    row = spec->history_rows[k];
    emit_table_row(spec->history_object);
  }
  end_table_rows(spec->history_object, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
}
