// Stand-ins for the numerical library's reporting exp and pow: on overflow
// they report the exception to the host and return the largest double.
#include "rng/pending_host_routines.h"

#include <cfloat>
#include <cmath>

#include "host/host_entries.h"

namespace {
constexpr int32_t kOverflowException = 1;
}  // namespace

double trap_exp(double x) {
  const double r = std::exp(x);
  if (std::isinf(r) && !std::isinf(x)) {
    host_report_fp_exception(kOverflowException);
    return DBL_MAX;
  }
  return r;
}

double trap_pow(double x, double y) {
  const double r = std::pow(x, y);
  if (std::isinf(r) && !std::isinf(x) && !std::isinf(y) && x != 0) {
    host_report_fp_exception(kOverflowException);
    return DBL_MAX;
  }
  return r;
}
