#include "optimizer/quasi_newton.h"

#include <nlopt.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>

#include "optimizer/newton_raphson.h"

namespace rt::optimizer {
namespace {

// What the library sees of an unusable point: an objective so large that
// its line search steps back.
constexpr double kUnusableObjective = DBL_MAX;
// Up to this many parameters a converged run is finished by Newton steps
// when the Hessian callback is there: factoring the Hessian (m^3/6
// operations) then costs less than the run's own evaluations.
constexpr int32_t kLargestFinishedProblem = 200;

struct QuasiNewtonRun {
  QuasiNewtonRun(ObjectiveEvaluation& e, const OptimizerOptionsRecord& o, int32_t limit, TechniqueOutcome& outcome)
      : evaluation(e), options(o), max_iterations(limit), out(outcome) {}
  ObjectiveEvaluation& evaluation;
  const OptimizerOptionsRecord& options;
  int32_t max_iterations;
  TechniqueOutcome& out;
  nlopt_opt optimizer = nullptr;
  double previous_objective = 0;
  // Set when a test of this file stopped the library.
  bool stopped_here = false;
  int32_t stop_status = kRunConverged;
  std::vector<double> best;
  double best_objective = DBL_MAX;
  std::exception_ptr pending;
};

double max_abs(const double* v, unsigned n) {
  double m = 0;
  for (unsigned i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

// Records the evaluation and tests ABSCONV, ABSGCONV and MAXITER=. True
// when the run is to end here.
bool record_evaluation(QuasiNewtonRun& run, const double* y, double f, const double* g, unsigned n) {
  TechniqueOutcome& out = run.out;
  const double largest = max_abs(g, n);
  out.history.push_back({out.iterations, run.evaluation.calls(), f,
                         out.iterations == 0 ? 0.0 : run.previous_objective - f, largest, 0.0, 1.0});
  run.previous_objective = f;
  if (f <= run.best_objective) {
    run.best_objective = f;
    run.best.assign(y, y + n);
    out.max_abs_gradient = largest;
  }
  // Only ABSCONV and ABSGCONV are measured without a previous iterate or a
  // Hessian.
  if (convergence_met(run.options, measures_at_start(f, largest), out.iterations, &out.met)) {
    run.stop_status = kRunConverged;
    run.best.assign(y, y + n);
    out.max_abs_gradient = largest;
    return true;
  }
  if (out.iterations >= run.max_iterations) {
    run.stop_status = kRunIterationLimit;
    return true;
  }
  ++out.iterations;
  return false;
}

double evaluate_for_library(unsigned n, const double* y, double* gradient, void* data) {
  auto* run = static_cast<QuasiNewtonRun*>(data);
  std::vector<double> own;
  if (gradient == nullptr) {
    own.resize(n);
    gradient = own.data();
  }
  double f = 0;
  // Nothing may unwind through the library's C frames: an exception of a
  // callback (the step ending, memory running out) stops the library and
  // is thrown again once it has returned.
  try {
    if (!run->evaluation.gradient(y, &f, gradient)) {
      std::fill(gradient, gradient + n, 0.0);
      return kUnusableObjective;
    }
    if (record_evaluation(*run, y, f, gradient, n)) {
      run->stopped_here = true;
      nlopt_force_stop(run->optimizer);
    }
  } catch (...) {
    run->pending = std::current_exception();
    nlopt_force_stop(run->optimizer);
    return kUnusableObjective;
  }
  return f;
}

void set_stopping_rules(nlopt_opt optimizer, const OptimizerOptionsRecord& o, int32_t calls_left) {
  if (o.fconv > 0) nlopt_set_ftol_rel(optimizer, o.fconv);
  if (o.absfconv > 0) nlopt_set_ftol_abs(optimizer, o.absfconv);
  if (o.xconv > 0) nlopt_set_xtol_rel(optimizer, o.xconv);
  if (o.absxconv > 0) nlopt_set_xtol_abs1(optimizer, o.absxconv);
  if (o.absconv > -DBL_MAX) nlopt_set_stopval(optimizer, o.absconv);
  if (o.max_time > 0) nlopt_set_maxtime(optimizer, o.max_time);
  nlopt_set_maxeval(optimizer, calls_left);
}

// The outcome of a run the library ended itself.
void read_library_result(nlopt_result result, const OptimizerOptionsRecord& o, TechniqueOutcome& out) {
  switch (result) {
    // The library's own test: the gradient or the change of the objective
    // is as small as the double precision allows.
    case NLOPT_SUCCESS:
      out.met = out.max_abs_gradient <= o.absgconv ? CriterionMet{"ABSGCONV", o.absgconv}
                                                   : CriterionMet{"FCONV", o.fconv};
      return;
    case NLOPT_STOPVAL_REACHED: out.met = {"ABSCONV", o.absconv}; return;
    case NLOPT_FTOL_REACHED:
      out.met = o.fconv > 0 ? CriterionMet{"FCONV", o.fconv} : CriterionMet{"ABSFCONV", o.absfconv};
      return;
    case NLOPT_XTOL_REACHED:
      out.met = o.xconv > 0 ? CriterionMet{"XCONV", o.xconv} : CriterionMet{"ABSXCONV", o.absxconv};
      return;
    case NLOPT_MAXEVAL_REACHED: out.status = kRunFunctionLimit; return;
    case NLOPT_MAXTIME_REACHED: out.status = kRunTimeLimit; return;
    // The line search could not lower the objective any further.
    case NLOPT_ROUNDOFF_LIMITED: out.status = kRunNoProgress; return;
    default: out.status = kRunInternalFailure; return;
  }
}

}  // namespace

TechniqueOutcome run_quasi_newton(ObjectiveEvaluation& evaluation, const OptimizerOptionsRecord& options) {
  const int32_t m = evaluation.size();
  TechniqueOutcome out;
  out.solution = evaluation.space().start();
  const int32_t max_iterations =
      options.max_iterations >= 0 ? options.max_iterations : kQuasiNewtonDefaultIterations;
  QuasiNewtonRun run(evaluation, options, max_iterations, out);
  // The start is tested before the library runs: it may already be the
  // solution (always so without free parameters).
  std::vector<double> g(static_cast<size_t>(m));
  double f = 0;
  if (!evaluation.gradient(out.solution.data(), &f, g.data())) {
    out.status = kRunStartUnusable;
    return out;
  }
  if (record_evaluation(run, out.solution.data(), f, g.data(), static_cast<unsigned>(m))) {
    out.status = run.stop_status;
    return out;
  }
  if (evaluation.function_limit_reached()) {
    out.status = kRunFunctionLimit;
    return out;
  }
  // Without free parameters the start is the solution: the gradient is
  // empty, so the gradient criterion holds (the library takes no empty
  // problem).
  if (m == 0) {
    out.met = {"GCONV", options.gconv};
    return out;
  }
  run.optimizer = nlopt_create(NLOPT_LD_LBFGS, static_cast<unsigned>(m));
  if (run.optimizer == nullptr) {
    out.status = kRunInternalFailure;
    return out;
  }
  set_stopping_rules(run.optimizer, options, evaluation.calls_left());
  // Without constraints the reduced coordinates are the parameters, so the
  // bounds are the library's own.
  if (options.has_bounds) {
    nlopt_set_lower_bounds(run.optimizer, options.lower_bounds);
    nlopt_set_upper_bounds(run.optimizer, options.upper_bounds);
  }
  nlopt_set_min_objective(run.optimizer, &evaluate_for_library, &run);
  std::vector<double> y = out.solution;
  double optimum = 0;
  const nlopt_result result = nlopt_optimize(run.optimizer, y.data(), &optimum);
  nlopt_destroy(run.optimizer);
  if (run.pending) std::rethrow_exception(run.pending);
  out.solution = run.best;
  if (run.stopped_here)
    out.status = run.stop_status;
  else
    read_library_result(result, options, out);
  // Full Newton steps know no bounds: a bounded run ends where the library
  // left it.
  if (out.status == kRunConverged && evaluation.has_hessian() && !evaluation.has_bounds() &&
      m <= kLargestFinishedProblem)
    out.iterations += finish_with_newton_steps(evaluation, out.solution);
  return out;
}

}  // namespace rt::optimizer
