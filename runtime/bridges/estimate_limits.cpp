/*
 * Turns an estimate and its standard error into normal-theory limits and a two-sided test.
 */
#include "bridges/estimate_limits.h"

#include <cmath>

#include "distributions.h"

namespace rt {

void complete_limits(EstimateWithLimits* e, double alpha, double tested) {
  // Written as !(x > 0) so that a NaN error returns too.
  if (!(e->std_error > 0) || !std::isfinite(e->estimate)) return;
  const double half_width = normal_quantile(1 - alpha / 2) * e->std_error;
  e->lower = e->estimate - half_width;
  e->upper = e->estimate + half_width;
  e->z = (e->estimate - tested) / e->std_error;
  e->p_value = 2 * normal_cdf(-std::fabs(e->z));
}

}  // namespace rt
