/*
 * Builds the state behind an optimizer handle and supplies the six operations its user calls
 * through a table of slots. All of them work on one heap-allocated state, whose records the handle
 * points into until clean-up. A run validates the problem, sizes the buffers, reads the
 * constraints, lets a technique minimise, then settles, records and reports the result. It leaves
 * its solution and constraint space behind, and the covariance operation depends on them, so it
 * must follow a run. Refusals are explained in the log and returned as codes.
 */
#include "optimizer/optimizer_bridge.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "host/log.h"
#include "optimizer/constraint_space.h"
#include "optimizer/hessian_inverse.h"
#include "optimizer/newton_raphson.h"
#include "optimizer/nloptions_settings.h"
#include "optimizer/objective_evaluation.h"
#include "optimizer/quasi_newton.h"
#include "optimizer/run_report.h"
#include "optimizer_records.h"
#include "packed_index.h"

namespace rt::optimizer {
namespace {

// More free parameters than this are refused: the packed Hessian would pass
// the 32-bit element count of a packed matrix.
constexpr int32_t kLargestProblem = 46340;

// Everything the entry makes for one handle; the clean-up frees it.
struct BridgeState {
  OptimizerCallbacks callbacks{};
  BridgeOperations operations{};
  OptimizerOptionsRecord options{};
  OptimizerProblemRecord problem{};
  OptimizerIterationRecord iteration{};
  OptimizerMatrixRecord matrix{};
  // Holds pointers to the three records above, so the state must stay at one address for as long
  // as the handle uses it.
  OptimizerResults results{};
  // Storage behind the pointers in the records. Resizing can move it, so prepare_buffers sets
  // those pointers again after each assignment.
  std::vector<double> point, gradient, packed;
  // The last run's solution and constraint space, for the covariance.
  std::vector<double> solution;
  std::unique_ptr<ConstraintSpace> space;
};

// Null for a null handle and for one already cleaned up, which is how the operations detect that
// there is nothing to work on.
BridgeState* state_of(OptimizerHandle* handle) {
  return handle != nullptr ? static_cast<BridgeState*>(handle->bridge_state) : nullptr;
}

// The reason completes the sentence, so it is passed in lower case and without a full stop.
void refuse(const char* reason) { log_line(LogClass::kNote, "The optimizer cannot run this problem: %s.", reason); }

// The technique a run uses: the options' own, or by the callbacks present.
int32_t effective_technique(const OptimizerHandle* handle) {
  const int32_t technique = handle->options->technique;
  if (technique != kTechniqueNotSet) return technique;
  // With only an objective callback this still gives quasi-Newton, which problem_is_well_formed
  // then refuses for want of a gradient.
  return handle->callbacks->hessian != nullptr ? kTechniqueNewtonRaphson : kTechniqueQuasiNewton;
}

// Bounds need both vectors, each lower bound at most its upper bound, and
// no constraints beside them (the techniques keep the bounds of the
// parameters themselves, not of the constraints' reduced coordinates).
bool bounds_are_well_formed(const OptimizerOptionsRecord& o) {
  if (!o.has_bounds || o.problem_size == 0) return true;
  if (o.lower_bounds == nullptr || o.upper_bounds == nullptr) {
    refuse("its bounds are not given");
    return false;
  }
  // A constraint flag with a count of 0 is no conflict, since make_space treats it as an
  // unconstrained problem.
  if (o.has_constraints && o.constraint_count > 0) {
    refuse("it has both bounds and constraints");
    return false;
  }
  // Equal bounds pass and hold a parameter fixed; a NaN bound fails the negated comparison and is
  // refused.
  for (int32_t j = 0; j < o.problem_size; ++j)
    if (!(o.lower_bounds[j] <= o.upper_bounds[j])) {
      refuse("a lower bound is not at most its upper bound");
      return false;
    }
  return true;
}

// The tests that need no evaluation. False, with the reason in the log,
// when the problem cannot be run.
bool problem_is_well_formed(const OptimizerHandle* handle) {
  const OptimizerOptionsRecord& o = *handle->options;
  const OptimizerCallbacks& c = *handle->callbacks;
  // The size comes first because later steps use it as a loop limit and an array length.
  if (o.problem_size < 0 || o.problem_size > kLargestProblem) {
    refuse("the number of parameters is out of range");
    return false;
  }
  if (o.problem_size > 0 && o.start_vector == nullptr) {
    refuse("there is no start vector");
    return false;
  }
  if (c.objective == nullptr && c.gradient == nullptr && c.hessian == nullptr) {
    refuse("no objective callback is installed");
    return false;
  }
  const int32_t technique = effective_technique(handle);
  if (technique != kTechniqueNewtonRaphson && technique != kTechniqueQuasiNewton) {
    refuse("its technique code is unknown");
    return false;
  }
  if (technique == kTechniqueNewtonRaphson && c.hessian == nullptr) {
    refuse("the Newton-Raphson technique needs the Hessian callback");
    return false;
  }
  // A Hessian callback is enough here, because ObjectiveEvaluation uses it for the gradient when
  // no gradient callback is installed.
  if (technique == kTechniqueQuasiNewton && c.gradient == nullptr && c.hessian == nullptr) {
    refuse("the quasi-Newton technique needs the gradient callback");
    return false;
  }
  if (o.has_constraints && (o.constraint_count < 0 || (o.constraint_count > 0 && c.constraint_row == nullptr))) {
    refuse("its constraints have no rows to read");
    return false;
  }
  // Left to the end because it reads problem_size elements of each bound vector, which needs the
  // size already accepted.
  return bounds_are_well_formed(o);
}

// Sizes the buffers the callbacks write and points the records at them.
void prepare_buffers(OptimizerHandle* handle, BridgeState* s) {
  // Call only after problem_is_well_formed: the copy needs a start vector, and std::clamp needs
  // each lower bound at most its upper one.
  const OptimizerOptionsRecord& o = *handle->options;
  const int32_t n = o.problem_size;
  s->point.assign(static_cast<size_t>(n), 0.0);
  s->gradient.assign(static_cast<size_t>(n), 0.0);
  s->packed.assign(packed_triangle_count(n), 0.0);
  if (n > 0) std::copy(o.start_vector, o.start_vector + n, s->point.begin());
  // A start outside the bounds is moved to the nearest one: 5 with bounds 0 and 2 becomes 2. Only
  // the working point changes here, not the user's start vector.
  if (o.has_bounds)
    for (int32_t j = 0; j < n; ++j) s->point[j] = std::clamp(s->point[j], o.lower_bounds[j], o.upper_bounds[j]);
  s->problem.size = n;
  s->problem.gradient = s->gradient.data();
  s->problem.user_pointer = o.user_pointer;
  s->iteration.point = s->point.data();
  s->matrix.packed = s->packed.data();
}

enum class SpaceOutcome { kReady, kRefused, kInconsistent };

// The constraint space of the problem from its start. The constraint rows
// are read here, so every run sees the rows its user installed.
SpaceOutcome make_space(OptimizerHandle* handle, const std::vector<double>& start,
                        std::unique_ptr<ConstraintSpace>* space) {
  const OptimizerOptionsRecord& o = *handle->options;
  const int32_t n = o.problem_size;
  const int32_t r = o.has_constraints ? o.constraint_count : 0;
  // Without constraints there are no rows to read, and the row callback may be null.
  if (r == 0) {
    *space = std::make_unique<ConstraintSpace>(n, start.data());
    return SpaceOutcome::kReady;
  }
  auto row_fn = reinterpret_cast<OptimizerConstraintRowFn>(handle->callbacks->constraint_row);
  std::vector<double> rows(static_cast<size_t>(r) * n), rhs(static_cast<size_t>(r));
  for (int32_t i = 0; i < r; ++i) {
    // Rows lie one after another, n elements each: with n = 4, row 2 begins at element 8. The cast
    // keeps the product out of 32-bit arithmetic.
    double* row = rows.data() + static_cast<size_t>(i) * n;
    if (row_fn(handle, i, row, &rhs[i]) != 0 ||
        !std::all_of(row, row + n, [](double v) { return std::isfinite(v); }) || !std::isfinite(rhs[i])) {
      refuse("a constraint row cannot be read");
      return SpaceOutcome::kRefused;
    }
  }
  *space = std::make_unique<ConstraintSpace>(n, r, rows.data(), rhs.data(), start.data());
  // A failed decomposition leaves the switch for the general refusal below; contradicting
  // constraints get their own result because run reports them with a separate status.
  switch ((*space)->outcome()) {
    case ConstraintOutcome::kReady: return SpaceOutcome::kReady;
    case ConstraintOutcome::kInconsistent:
      refuse("its linear constraints contradict each other");
      return SpaceOutcome::kInconsistent;
    case ConstraintOutcome::kFailed: break;
  }
  refuse("its constraints cannot be decomposed");
  return SpaceOutcome::kRefused;
}

// Also called before a run starts, with a fresh outcome, so that a refused run does not show the
// preceding run's figures.
void record_outcome(BridgeState* s, int32_t status, const TechniqueOutcome& outcome) {
  s->iteration.iterations = outcome.iterations;
  s->iteration.max_abs_gradient = outcome.max_abs_gradient;
  s->iteration.criterion_name[0] = '\0';
  s->iteration.criterion_value = 0;
  // A criterion is named only for a converged run, and the value stored is the criterion's
  // setting, not the quantity measured. A name too long for the field is cut to fit.
  if (status == kRunConverged && outcome.met.name != nullptr) {
    std::snprintf(s->iteration.criterion_name, sizeof s->iteration.criterion_name, "%s", outcome.met.name);
    s->iteration.criterion_value = outcome.met.setting;
  }
}

// ---- the operations

void clean_up(OptimizerHandle* handle) {
  BridgeState* s = state_of(handle);
  if (s == nullptr) return;
  // The handle's pointers are cleared before the state goes, so a second clean-up finds no state
  // and returns. The handle itself is not freed.
  handle->callbacks = nullptr;
  handle->options = nullptr;
  handle->results = nullptr;
  handle->operations = nullptr;
  handle->bridge_state = nullptr;
  delete s;
}

void reset(OptimizerHandle* handle) {
  BridgeState* s = state_of(handle);
  if (s == nullptr) return;
  // The records are cleared in place, so the handle's pointers to them stay valid. Technique,
  // limits and convergence settings are kept; only what describes one problem is dropped.
  s->callbacks = {};
  OptimizerOptionsRecord& o = s->options;
  o.problem_size = 0;
  o.has_constraints = 0;
  o.constraint_count = 0;
  o.option_flags[0] = o.option_flags[1] = 0;
  o.start_vector = nullptr;
  o.user_pointer = nullptr;
  o.has_bounds = 0;
  o.lower_bounds = o.upper_bounds = nullptr;
  s->iteration = {};
  s->problem = {};
  // This also clears the covariance mode and the standard-error pointer, so a user sets them after
  // the reset.
  s->matrix = {};
  s->solution.clear();
  s->space.reset();
}

int32_t check(OptimizerHandle* handle) {
  BridgeState* s = state_of(handle);
  if (s == nullptr || !problem_is_well_formed(handle)) return 1;
  try {
    // No objective is evaluated, but the constraint rows are read through the user's callback. The
    // space built here is discarded, and the solution kept from an earlier run is untouched.
    prepare_buffers(handle, s);
    std::unique_ptr<ConstraintSpace> space;
    return make_space(handle, s->point, &space) == SpaceOutcome::kReady ? 0 : 1;
  } catch (const std::bad_alloc&) {
    refuse("its work memory cannot be had");
    return 1;
  }
}

int32_t run(OptimizerHandle* handle) {
  BridgeState* s = state_of(handle);
  if (s == nullptr) return kRunRefused;
  // Dropped before anything can fail, so that covariance after a refused run returns nonzero
  // instead of using an older solution.
  s->solution.clear();
  s->space.reset();
  TechniqueOutcome outcome;
  record_outcome(s, kRunRefused, outcome);
  s->iteration.constraint_rank = 0;
  if (!problem_is_well_formed(handle)) return kRunRefused;
  const OptimizerOptionsRecord& o = *handle->options;
  const int32_t technique = effective_technique(handle);
  const bool newton = technique == kTechniqueNewtonRaphson;
  try {
    prepare_buffers(handle, s);
    std::unique_ptr<ConstraintSpace> space;
    switch (make_space(handle, s->point, &space)) {
      case SpaceOutcome::kReady: break;
      case SpaceOutcome::kRefused: return kRunRefused;
      case SpaceOutcome::kInconsistent: return kRunInconsistentConstraints;
    }
    s->iteration.constraint_rank = space->rank();
    // A negative MAXFUNC= means the technique's own default, 500 for quasi-Newton; a 0 is kept as
    // a real limit.
    const int32_t max_calls = o.max_function_calls >= 0 ? o.max_function_calls
                              : newton                  ? kNewtonDefaultFunctionCalls
                                                        : kQuasiNewtonDefaultFunctionCalls;
    ObjectiveEvaluation evaluation(handle, *space, max_calls, o.max_time);
    outcome = newton ? run_newton_raphson(evaluation, o) : run_quasi_newton(evaluation, o);
    int32_t status = outcome.status;
    double f = 0;
    // A failed final evaluation overrides only convergence; a run that stopped for another reason
    // keeps that reason.
    if (!evaluation.settle(outcome.solution.data(), &f) && status == kRunConverged) status = kRunEvaluationFailed;
    record_outcome(s, status, outcome);
    // Stored in the full parameters, not the reduced coordinates, and whatever the status, so
    // covariance can also follow a run that hit a limit.
    s->solution = s->point;
    // The evaluation still refers to this space; moving the pointer leaves the object at its
    // address, so the reference holds.
    s->space = std::move(space);
    // The status is passed separately because it differs from the outcome's own when the final
    // evaluation failed.
    print_run_report(handle, technique, status, outcome);
    return status;
  } catch (const std::bad_alloc&) {
    refuse("its work memory cannot be had");
    return kRunInternalFailure;
  }
}

int32_t apply_options(OptimizerHandle* handle, OptimizerOptionsRecord* options, StatementNode* statement) {
  // The settings go to the record passed in, which need not be the handle's own; the handle only
  // has to be one that the entry set up.
  if (state_of(handle) == nullptr || options == nullptr) return 1;
  return apply_nloptions(options, statement);
}

// Mode 1 the Hessian at the solution, mode 2 its generalised inverse, in
// the packed buffer; mode 2 also the standard errors when asked. Nonzero
// when there is no solution, the mode is unknown or the Hessian fails.
int32_t covariance(OptimizerHandle* handle) {
  BridgeState* s = state_of(handle);
  if (s == nullptr || s->space == nullptr) return 1;
  const int32_t mode = s->matrix.covariance_mode;
  if (mode != kCovarianceHessian && mode != kCovarianceInverse) return 1;
  try {
    // The Hessian is evaluated anew at the stored solution, so the packed buffer need not still
    // hold the one from the run.
    if (!evaluate_hessian_at(handle, s->solution)) return 1;
    if (mode == kCovarianceHessian) return 0;
    // The inverse replaces the Hessian in the same buffer; a user who wants both must copy the
    // first before asking for the second.
    invert_hessian(*s->space, s->packed.data());
    // Each error is the root of a diagonal element: 4 gives 2. A negative or NaN diagonal gives 0,
    // because std::max then returns its first argument.
    if (double* se = s->matrix.standard_errors)
      for (int32_t i = 0; i < handle->options->problem_size; ++i)
        se[i] = std::sqrt(std::max(0.0, s->packed[packed_index(i, i)]));
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

}  // namespace

// Returns 1, with the handle unchanged, when the handle is null or memory runs out. A handle in
// use needs its clean-up first, because the state pointer is overwritten here.
int64_t optimizer_bridge_entry(void* object, int64_t*) {
  auto* handle = static_cast<OptimizerHandle*>(object);
  if (handle == nullptr) return 1;
  auto* s = new (std::nothrow) BridgeState;
  if (s == nullptr) return 1;
  set_default_options(&s->options);
  s->results = {&s->problem, &s->iteration, &s->matrix};
  // Offsets are in bytes and each slot takes 8, so offset 16 is slot 2. Callers must cast a slot
  // back to the routine's exact type.
  auto slot = [&](int32_t offset, auto routine) { s->operations.slot[offset / 8] = reinterpret_cast<void*>(routine); };
  slot(kOptimizerCleanUp, &clean_up);
  slot(kOptimizerRun, &run);
  slot(kOptimizerReset, &reset);
  slot(kOptimizerOptions, &apply_options);
  slot(kOptimizerCheck, &check);
  slot(kOptimizerCovariance, &covariance);
  handle->callbacks = &s->callbacks;
  handle->options = &s->options;
  handle->results = &s->results;
  handle->operations = &s->operations;
  handle->bridge_state = s;
  return 0;
}

}  // namespace rt::optimizer
