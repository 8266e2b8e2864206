#include "survival/confidence_limits.h"

#include <cmath>

#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

// Exponents kept inside these bounds cannot overflow or lose the result
// entirely: the integer parts of the largest and smallest arguments exp takes.
constexpr double kLargestExponent = 709;
constexpr double kSmallestExponent = -708;

bool usable(double survival, double std_error, double z) {
  return !is_missing(survival) && !is_missing(std_error) && !is_missing(z);
}

void both_missing(double* lower, double* upper) {
  *lower = make_missing_value(kMissingKindUncomputable);
  *upper = make_missing_value(kMissingKindUncomputable);
}

}  // namespace

void compute_cl_linear(double survival, double std_error, double z, double* lower, double* upper) {
  if (!usable(survival, std_error, z)) return both_missing(lower, upper);
  const double h = z * std_error;
  *lower = survival - h < 0 ? 0 : survival - h;
  *upper = survival + h > 1 ? 1 : survival + h;
}

void compute_cl_log(double survival, double std_error, double z, double* lower, double* upper) {
  const double h = z * std_error;
  // h/S below 709 keeps exp(h/S) finite; the test fails for S = 0.
  if (!usable(survival, std_error, z) || !(survival > h / kLargestExponent)) return both_missing(lower, upper);
  const double e = trap_exp(h / survival);
  *lower = survival / e;
  *upper = survival * e > 1 ? 1 : survival * e;
}

void compute_cl_loglog(double survival, double std_error, double z, double* lower, double* upper) {
  // S = 0 leaves before log S is taken, which would trap.
  if (!usable(survival, std_error, z) || !(survival > 0)) return both_missing(lower, upper);
  const double h = z * std_error;
  const double log_s = std::log(survival);
  // h/(S log S) above -708 keeps e = exp(h/(S log S)) away from 0; the test
  // fails at S = 1, where S log S is 0.
  if (!(h / kSmallestExponent > survival * log_s)) return both_missing(lower, upper);
  const double e = trap_exp(h / (survival * log_s));
  *lower = trap_exp(log_s / e);  // S^(1/e); 0 when the exponent is below exp's range
  *upper = trap_exp(log_s * e);  // S^e
}

ConfidenceLimitFn confidence_limit_member(int32_t cltype) {
  switch (cltype) {
    case 0: return &compute_cl_linear;
    case 1: return &compute_cl_log;
    case 2: return &compute_cl_loglog;
    default: return nullptr;
  }
}
