// An estimate with its standard error, Wald limits and the z test of one
// value, as the ROC bridge's tables show them; NaN marks what is not
// computed (a missing value in the tables).
#pragma once

#include <limits>

namespace rt {

inline constexpr double kNotComputed = std::numeric_limits<double>::quiet_NaN();

struct EstimateWithLimits {
  double estimate = kNotComputed;
  double std_error = kNotComputed;
  double lower = kNotComputed;
  double upper = kNotComputed;
  double z = kNotComputed;       // (estimate - tested) / std_error
  double p_value = kNotComputed;  // two-sided
};

// Limits estimate -/+ z(1 - alpha/2) se and the test of `tested`, from the
// standard error already set; nothing when it is not a positive number.
void complete_limits(EstimateWithLimits* e, double alpha, double tested);

}  // namespace rt
