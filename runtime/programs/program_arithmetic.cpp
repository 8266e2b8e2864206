#include "programs/program_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sort/key_order.h"
#include "missing_values.h"

namespace rt {
namespace {

const double kMissing = make_missing_value(kMissingOrdinary);

// INT, FLOOR and CEIL take a value within this relative distance of a whole
// number as that number, so that 0.1*30 has the ceiling 3, not 4.
constexpr double kWholeNumberFuzz = 1e-12;

double fail(ProgramOutcome kind, ProgramOutcome* outcome) {
  *outcome = kind;
  return kMissing;
}

// A finite result, or the missing value for one out of range.
double checked(double value, ProgramOutcome* outcome) {
  return std::isfinite(value) ? value : fail(ProgramOutcome::kInvalidOperation, outcome);
}

double snap_to_whole(double x) {
  const double whole = std::nearbyint(x);
  return std::fabs(x - whole) <= kWholeNumberFuzz * std::max(1.0, std::fabs(x)) ? whole : x;
}

double power(double a, double b, ProgramOutcome* outcome) {
  if (a == 0 && b < 0) return fail(ProgramOutcome::kDivisionByZero, outcome);
  if (a < 0 && b != std::trunc(b)) return fail(ProgramOutcome::kInvalidOperation, outcome);
  return checked(std::pow(a, b), outcome);
}

// ROUND(x, unit): the multiple of unit nearest x. A unit 1/n is applied as
// a division by n, which keeps results such as 0.3 exact.
double round_to(double x, double unit, ProgramOutcome* outcome) {
  if (!(unit > 0)) return fail(ProgramOutcome::kInvalidOperation, outcome);
  const double multiples = std::round(x / unit);
  const double inverse = 1 / unit;
  if (unit < 1 && std::fabs(inverse - std::nearbyint(inverse)) <= kWholeNumberFuzz * inverse)
    return checked(multiples / std::nearbyint(inverse), outcome);
  return checked(multiples * unit, outcome);
}

// The statistics skip missing arguments; the values left are gathered
// first.
struct Present {
  int count = 0;
  double sum = 0;
  double least = 0;
  double most = 0;
};

Present present_values(const double* arguments, int count) {
  Present p;
  for (int k = 0; k < count; ++k) {
    const double v = arguments[k];
    if (is_missing(v)) continue;
    if (p.count == 0 || v < p.least) p.least = v;
    if (p.count == 0 || v > p.most) p.most = v;
    p.sum += v;
    ++p.count;
  }
  return p;
}

// The sample variance of the non-missing arguments, from their mean in a
// second pass, which keeps it exact for values far from 0.
double sample_variance(const double* arguments, int count, const Present& p) {
  const double mean = p.sum / p.count;
  double squares = 0;
  for (int k = 0; k < count; ++k)
    if (!is_missing(arguments[k])) squares += (arguments[k] - mean) * (arguments[k] - mean);
  return squares / (p.count - 1);
}

double statistic(ProgramFunction function, const double* arguments, int count, ProgramOutcome* outcome) {
  using F = ProgramFunction;
  const Present p = present_values(arguments, count);
  switch (function) {
    case F::kN:
      return p.count;
    case F::kNmiss:
      return count - p.count;
    case F::kCoalesce:
      // A missing result is COALESCE's answer for all-missing arguments,
      // not a fault.
      for (int k = 0; k < count; ++k)
        if (!is_missing(arguments[k])) return arguments[k];
      return kMissing;
    default:
      break;
  }
  const int least = function == F::kStd || function == F::kVar ? 2 : 1;
  if (p.count < least) return fail(ProgramOutcome::kMissingOperand, outcome);
  switch (function) {
    case F::kMin:
      return p.least;
    case F::kMax:
      return p.most;
    case F::kSum:
      return checked(p.sum, outcome);
    case F::kMean:
      return checked(p.sum / p.count, outcome);
    case F::kRange:
      return checked(p.most - p.least, outcome);
    case F::kVar:
      return checked(sample_variance(arguments, count, p), outcome);
    case F::kStd:
      return checked(std::sqrt(sample_variance(arguments, count, p)), outcome);
    default:
      return fail(ProgramOutcome::kInvalidOperation, outcome);
  }
}

// IFN(condition, when true, when false [, when the condition is missing]).
double choose_number(const double* arguments, int count) {
  if (count > 3 && is_missing(arguments[0])) return arguments[3];
  return program_truth(arguments[0]) ? arguments[1] : arguments[2];
}

}  // namespace

double program_arithmetic(ProgramOp op, double a, double b, ProgramOutcome* outcome) {
  *outcome = ProgramOutcome::kValue;
  if (op == ProgramOp::kNegate) return is_missing(a) ? fail(ProgramOutcome::kMissingOperand, outcome) : -a;
  if (is_missing(a) || is_missing(b)) return fail(ProgramOutcome::kMissingOperand, outcome);
  switch (op) {
    case ProgramOp::kAdd:
      return checked(a + b, outcome);
    case ProgramOp::kSubtract:
      return checked(a - b, outcome);
    case ProgramOp::kMultiply:
      return checked(a * b, outcome);
    case ProgramOp::kDivide:
      return b == 0 ? fail(ProgramOutcome::kDivisionByZero, outcome) : checked(a / b, outcome);
    case ProgramOp::kPower:
      return power(a, b, outcome);
    default:
      return fail(ProgramOutcome::kInvalidOperation, outcome);
  }
}

double program_function(ProgramFunction function, const double* arguments, int count, ProgramOutcome* outcome) {
  *outcome = ProgramOutcome::kValue;
  using F = ProgramFunction;
  switch (function) {
    case F::kMissing:
      return is_missing(arguments[0]) ? 1 : 0;
    case F::kIfn:
      return choose_number(arguments, count);
    case F::kMin:
    case F::kMax:
    case F::kSum:
    case F::kMean:
    case F::kN:
    case F::kNmiss:
    case F::kStd:
    case F::kVar:
    case F::kRange:
    case F::kCoalesce:
      return statistic(function, arguments, count, outcome);
    default:
      break;
  }
  for (int k = 0; k < count; ++k)
    if (is_missing(arguments[k])) return fail(ProgramOutcome::kMissingOperand, outcome);
  const double x = arguments[0];
  switch (function) {
    case F::kLog:
      return x > 0 ? std::log(x) : fail(ProgramOutcome::kInvalidOperation, outcome);
    case F::kLog10:
      return x > 0 ? std::log10(x) : fail(ProgramOutcome::kInvalidOperation, outcome);
    case F::kLog2:
      return x > 0 ? std::log2(x) : fail(ProgramOutcome::kInvalidOperation, outcome);
    case F::kLgamma: {
      // The log of the gamma function is defined here for positive values;
      // the reentrant form leaves no sign in a shared variable.
      if (!(x > 0)) return fail(ProgramOutcome::kInvalidOperation, outcome);
      int sign = 0;
      return checked(::lgamma_r(x, &sign), outcome);
    }
    case F::kSign:
      return (x > 0) - (x < 0);
    case F::kExp:
      return checked(std::exp(x), outcome);
    case F::kSqrt:
      return x >= 0 ? std::sqrt(x) : fail(ProgramOutcome::kInvalidOperation, outcome);
    case F::kAbs:
      return std::fabs(x);
    case F::kInt:
      return std::trunc(snap_to_whole(x));
    case F::kFloor:
      return std::floor(snap_to_whole(x));
    case F::kCeil:
      return std::ceil(snap_to_whole(x));
    case F::kRound:
      return round_to(x, count > 1 ? arguments[1] : 1.0, outcome);
    case F::kMod:
      return arguments[1] == 0 ? fail(ProgramOutcome::kInvalidOperation, outcome) : std::fmod(x, arguments[1]);
    default:
      return fail(ProgramOutcome::kInvalidOperation, outcome);
  }
}

int compare_missing_values(double a, double b) { return compare_double_keys(a, b); }

int compare_program_texts(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  const int32_t common = std::min(a_length, b_length);
  if (const int c = std::memcmp(a, b, static_cast<size_t>(common)); c != 0) return c < 0 ? -1 : 1;
  // The rest of the longer text against blanks.
  const char* rest = a_length > b_length ? a : b;
  const int sign = a_length > b_length ? 1 : -1;
  for (int32_t k = common; k < std::max(a_length, b_length); ++k) {
    const auto c = static_cast<unsigned char>(rest[k]);
    if (c != ' ') return c > ' ' ? sign : -sign;
  }
  return 0;
}

}  // namespace rt
