// The techniques' view of the user's callbacks: the objective, its
// gradient and its Hessian in the reduced coordinates y of the constraint
// space, evaluated by placing x = x0 + Z y at the iteration record's point
// and calling the callback the handle holds for that order. A point is
// unusable when its callback returns nonzero or leaves a value that is not
// finite, or when it lies beyond a bound of the options; the techniques
// then step back.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "optimizer/constraint_space.h"
#include "optimizer_records.h"

namespace rt::optimizer {

class ObjectiveEvaluation {
 public:
  // `max_function_calls` below 0 and `max_time` at most 0 set no limit.
  ObjectiveEvaluation(OptimizerHandle* handle, const ConstraintSpace& space, int32_t max_function_calls,
                      double max_time);

  int32_t size() const { return space_.reduced_size(); }
  const ConstraintSpace& space() const { return space_; }
  bool has_hessian() const { return hessian_fn_ != nullptr; }
  bool has_gradient() const { return gradient_fn_ != nullptr; }
  bool has_bounds() const { return handle_->options->has_bounds != 0; }

  bool value(const double* y, double* f);
  bool gradient(const double* y, double* f, double* gy);
  // `hy` receives the packed reduced Hessian.
  bool hessian(const double* y, double* f, double* gy, double* hy);

  int32_t calls() const { return calls_; }
  bool function_limit_reached() const { return max_calls_ >= 0 && calls_ >= max_calls_; }
  // Evaluations left under the limit (the largest int without one).
  int32_t calls_left() const;
  bool time_limit_reached() const;

  // Leaves the solution y where the users read it: the point, the start
  // vector and the objective there, evaluated again when the last
  // evaluation was at another point. False when that evaluation fails.
  bool settle(const double* y, double* f);

 private:
  bool call(void* routine, const double* y, bool zero_gradient, bool zero_hessian);
  bool within_bounds(const double* x) const;

  OptimizerHandle* handle_;
  const ConstraintSpace& space_;
  void* value_fn_;
  void* gradient_fn_;
  void* hessian_fn_;
  int32_t max_calls_;
  int32_t calls_ = 0;
  double max_time_;
  std::chrono::steady_clock::time_point started_;
  std::vector<double> last_y_;
  bool has_last_ = false;
};

}  // namespace rt::optimizer
