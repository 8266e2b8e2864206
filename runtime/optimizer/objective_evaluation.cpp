/*
 * Turns a point in reduced coordinates into one run of a user callback and returns the objective,
 * gradient or Hessian in those same coordinates. The three evaluating methods share one path: it
 * places the full point in the handle's records, runs the callback and decides whether the result
 * is usable. The derivative methods then check the full-size arrays and let the constraint space
 * reduce them. Those three write their outputs only on success. Settling belongs after the
 * technique has finished, since it publishes the point to the start vector.
 */
#include "optimizer/objective_evaluation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/fp_exception_services.h"
#include "host/host.h"
#include "packed_index.h"

namespace rt::optimizer {

// A missing callback is replaced by one of higher order: with only a Hessian callback, all three
// routines are that one. The clock starts here, so the time limit also covers work done before the
// first evaluation.
ObjectiveEvaluation::ObjectiveEvaluation(OptimizerHandle* handle, const ConstraintSpace& space,
                                         int32_t max_function_calls, double max_time)
    : handle_(handle),
      space_(space),
      gradient_fn_(handle->callbacks->gradient != nullptr ? handle->callbacks->gradient : handle->callbacks->hessian),
      hessian_fn_(handle->callbacks->hessian),
      max_calls_(max_function_calls),
      max_time_(max_time),
      started_(std::chrono::steady_clock::now()) {
  // The value alone comes from the cheapest callback there is.
  value_fn_ = handle->callbacks->objective != nullptr ? handle->callbacks->objective : gradient_fn_;
}

bool ObjectiveEvaluation::time_limit_reached() const {
  if (max_time_ <= 0) return false;
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started_;
  return spent.count() >= max_time_;
}

int32_t ObjectiveEvaluation::calls_left() const {
  // A limit of 500 after 120 calls leaves 380; the floor of 0 covers a count that has passed the
  // limit.
  return max_calls_ < 0 ? std::numeric_limits<int32_t>::max() : std::max(0, max_calls_ - calls_);
}

bool ObjectiveEvaluation::within_bounds(const double* x) const {
  const OptimizerOptionsRecord& o = *handle_->options;
  if (!o.has_bounds) return true;
  // The test is negated so that a NaN coordinate, which fails both comparisons, counts as out of
  // bounds.
  for (int32_t j = 0; j < space_.size(); ++j)
    if (!(x[j] >= o.lower_bounds[j] && x[j] <= o.upper_bounds[j])) return false;
  return true;
}

bool ObjectiveEvaluation::call(void* routine, const double* y, bool zero_gradient, bool zero_hessian) {
  const int32_t n = space_.size();
  OptimizerResults* results = handle_->results;
  space_.point(y, results->iteration->point);
  // A point beyond a bound is unusable: the line searches step back from it.
  if (!within_bounds(results->iteration->point)) return false;
  // Clearing makes an element the callback leaves unwritten read as zero, not as the preceding
  // point's value.
  if (zero_gradient) std::fill(results->problem->gradient, results->problem->gradient + n, 0.0);
  if (zero_hessian) std::fill(results->matrix->packed, results->matrix->packed + packed_triangle_count(n), 0.0);
  // Counted only after the bounds test, so a point beyond a bound uses up none of the function
  // limit.
  ++calls_;
  last_y_.assign(y, y + size());
  has_last_ = true;
  // A point whose evaluation overflowed (or met another floating-point
  // exception) is unusable: its numbers stand on capped values.
  Host* host = running_host();
  FpExceptionTrial trial(host != nullptr ? &host->fp_exception_notes() : nullptr);
  const int32_t status = reinterpret_cast<OptimizerEvaluationFn>(routine)(handle_);
  const bool exception = trial.close();
  // Only the objective is tested for finiteness here; gradient and hessian test their own arrays.
  return status == 0 && !exception && std::isfinite(results->problem->objective);
}

bool ObjectiveEvaluation::value(const double* y, double* f) {
  if (value_fn_ == nullptr || !call(value_fn_, y, value_fn_ != handle_->callbacks->objective, value_fn_ == hessian_fn_))
    return false;
  *f = handle_->results->problem->objective;
  return true;
}

bool ObjectiveEvaluation::gradient(const double* y, double* f, double* gy) {
  if (gradient_fn_ == nullptr || !call(gradient_fn_, y, true, gradient_fn_ == hessian_fn_)) return false;
  const double* g = handle_->results->problem->gradient;
  // Tested before the reduction, on all full-size elements, so gy is never filled from a NaN or an
  // infinity.
  if (!std::all_of(g, g + space_.size(), [](double v) { return std::isfinite(v); })) return false;
  *f = handle_->results->problem->objective;
  space_.reduce_gradient(g, gy);
  return true;
}

bool ObjectiveEvaluation::hessian(const double* y, double* f, double* gy, double* hy) {
  if (hessian_fn_ == nullptr || !call(hessian_fn_, y, true, true)) return false;
  const int32_t n = space_.size();
  const double* g = handle_->results->problem->gradient;
  const double* h = handle_->results->matrix->packed;
  if (!std::all_of(g, g + n, [](double v) { return std::isfinite(v); }) ||
      !std::all_of(h, h + packed_triangle_count(n), [](double v) { return std::isfinite(v); }))
    return false;
  *f = handle_->results->problem->objective;
  space_.reduce_gradient(g, gy);
  space_.reduce_hessian(h, hy);
  return true;
}

bool ObjectiveEvaluation::settle(const double* y, double* f) {
  const int32_t m = size();
  bool ok = true;
  // A fresh evaluation goes through value and therefore adds to the call count.
  if (!has_last_ || !std::equal(y, y + m, last_y_.begin())) ok = value(y, f);
  else *f = handle_->results->problem->objective;
  OptimizerOptionsRecord* options = handle_->options;
  const double* x = handle_->results->iteration->point;
  if (options->start_vector != nullptr) std::copy(x, x + space_.size(), options->start_vector);
  return ok;
}

}  // namespace rt::optimizer
