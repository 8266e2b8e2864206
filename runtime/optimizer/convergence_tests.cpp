/*
 * Decides whether an iterate is good enough to stop. A technique starts from measures_at_start,
 * lets measure_change add the movement of x once there is a previous point, and hands the record
 * to convergence_met, which reports the first criterion that holds. NaN marks an unmeasured
 * quantity and passes through the arithmetic, so a test built on it cannot hold.
 */
#include "optimizer/convergence_tests.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace rt::optimizer {
namespace {

// The objective's size in the relative criteria is at least this, so an
// objective of 0 does not divide by zero.
constexpr double kObjectiveFloor = DBL_MIN;

constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

// A criterion holds when it is switched on (a positive setting) and its
// measure exists and is within it.
bool within(double measure, double setting) { return setting > 0 && !std::isnan(measure) && measure <= setting; }

}  // namespace

IterateMeasures measures_at_start(double objective, double max_abs_gradient) {
  IterateMeasures m;
  m.objective = objective;
  m.previous_objective = kNotMeasured;
  m.max_abs_gradient = max_abs_gradient;
  m.newton_decrement = kNotMeasured;
  m.scaled_gradient = kNotMeasured;
  m.max_abs_change = kNotMeasured;
  m.max_relative_change = kNotMeasured;
  return m;
}

void measure_change(const std::vector<double>& x, const std::vector<double>& previous, IterateMeasures* measures) {
  double absolute = 0, relative = 0;
  for (size_t j = 0; j < x.size(); ++j) {
    const double change = std::fabs(x[j] - previous[j]);
    const double size = std::max(std::fabs(x[j]), std::fabs(previous[j]));
    absolute = std::max(absolute, change);
    // An element that is 0 at both points has not moved and is left out, which avoids 0 / 0. Going
    // from 4 to 5 counts as 1 / 5 = 0.2.
    if (size > 0) relative = std::max(relative, change / size);
  }
  measures->max_abs_change = absolute;
  measures->max_relative_change = relative;
}

bool convergence_met(const OptimizerOptionsRecord& o, const IterateMeasures& m, int32_t iteration,
                     CriterionMet* met) {
  // ABSCONV does not need a positive setting, as a target objective may be zero or negative, and
  // it is tested before the MINITER= return.
  if (m.objective <= o.absconv) {
    *met = {"ABSCONV", o.absconv};
    return true;
  }
  if (iteration < o.min_iterations) return false;
  const double size = std::max(std::fabs(m.objective), kObjectiveFloor);
  const double f_change = std::fabs(m.previous_objective - m.objective);
  const double previous_size = std::max(std::fabs(m.previous_objective), kObjectiveFloor);
  // The order decides which name is reported when several hold. With f = 100 and a decrement of
  // 5e-7, GCONV measures 5e-9, within a setting of 1e-8.
  const struct {
    const char* name;
    double measure;
    double setting;
  } tests[] = {
      {"GCONV", m.newton_decrement / size, o.gconv},
      {"ABSGCONV", m.max_abs_gradient, o.absgconv},
      {"FCONV", f_change / previous_size, o.fconv},
      {"ABSFCONV", f_change, o.absfconv},
      {"FCONV2", m.newton_decrement / 2, o.fconv2},
      {"GCONV2", m.scaled_gradient, o.gconv2},
      {"XCONV", m.max_relative_change, o.xconv},
      {"ABSXCONV", m.max_abs_change, o.absxconv},
  };
  for (const auto& t : tests)
    if (within(t.measure, t.setting)) {
      *met = {t.name, t.setting};
      return true;
    }
  return false;
}

}  // namespace rt::optimizer
