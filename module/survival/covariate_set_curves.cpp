#include "survival/covariate_set_curves.h"

#include <cmath>
#include <initializer_list>

#include "numeric/packed_kernels.h"
#include "numeric/vector_kernels.h"
#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

// log P is taken only above the spacing of doubles at 1: a smaller P gives
// a survival that rounds to 1, whose log-log value is not usable.
constexpr double kSmallestLogArgument = 1.110223024625157e-16;
// The largest argument of exp.
constexpr double kLargestExponent = 709.782712893384;
// An upper cumulative-hazard limit C/e is not formed from an e below this
// (the square root of the smallest double), so that C/e stays finite.
constexpr double kSmallestHazardFactor = 1.491668147e-154;
// An upper CMF limit is not formed from an underflowed factor.
constexpr double kSmallestNormalDouble = 2.2250738585072014e-308;

double missing() { return make_missing_value(kMissingKindUncomputable); }

void set_missing(double* row, std::initializer_list<int32_t> slots) {
  for (int32_t slot : slots) row[slot] = missing();
}

void write_survival_family(const CurveSettings& s, double rr, double g, double base, double* row) {
  if (base < 0) {  // the product-limit survival has reached 0
    row[kCurveSurvival] = 0;
    row[kCurveStdErr] = 0;
    set_missing(row, {kCurveLower, kCurveUpper, kCurveLogSurvival, kCurveLogLogSurvival});
    return;
  }
  const double p = rr * base;
  const double survival = trap_exp(-p);
  row[kCurveSurvival] = survival;
  row[kCurveStdErr] = survival * g;
  row[kCurveLogSurvival] = -p;
  row[kCurveLogLogSurvival] = p > kSmallestLogArgument ? std::log(p) : missing();
  const double h = s.z * g;
  switch (s.cltype) {
    case 0:  // on the survival scale, cut to [0, 1]
      row[kCurveLower] = survival - h * survival < 0 ? 0 : survival - h * survival;
      row[kCurveUpper] = survival + h * survival > 1 ? 1 : survival + h * survival;
      break;
    case 1:  // on the log scale: -log S +- z g
      row[kCurveLower] = p + h < 0 ? 1 : trap_exp(-(p + h));
      row[kCurveUpper] = p - h < 0 ? 1 : trap_exp(-(p - h));
      break;
    default: {  // on the log(-log) scale: log P +- z g / P
      if (is_missing(row[kCurveLogLogSurvival])) {
        set_missing(row, {kCurveLower, kCurveUpper});
        break;
      }
      const double c = h / p;
      const double log_p = row[kCurveLogLogSurvival];
      row[kCurveLower] = log_p + c >= kLargestExponent ? 0 : trap_exp(-trap_exp(log_p + c));
      row[kCurveUpper] = trap_exp(-trap_exp(log_p - c));
    }
  }
}

// A cumulative quantity C with standard error g: limits C e and C / e with
// e = exp(-z g / C), the log-scale interval that keeps C positive; none for
// a C that is not positive, which z g / C cannot divide.
void write_log_limits(double value, double g, double z, double smallest_factor, bool factor_at_bound_missing,
                      double* lower, double* upper) {
  if (!(value > 0)) {
    *lower = *upper = missing();
    return;
  }
  const double e = trap_exp(-z * g / value);
  *lower = value * e;
  const bool unusable = e < smallest_factor || (factor_at_bound_missing && e == smallest_factor);
  *upper = unusable ? missing() : value / e;
}

}  // namespace

void set_covariate_set_predictor(int32_t p, const double* x, const double* beta, bool has_offset,
                                 const double* v, double* work, double* row) {
  row[kCurveXbeta] = dot_product(x, beta, p) + (has_offset ? x[p] : 0);
  double q = 0;
  quadratic_form(p, v, x, 1, &q, work, 0);
  row[kCurveStdXbeta] = std::sqrt(q > 0 ? q : 0);  // a rounding below 0 is 0
}

double start_stratum_curve(int32_t p, const double* x, const double* centering, const double* beta,
                           bool has_offset, const double* row, double* dx) {
  const double centred_offset = dot_product(centering, beta, p) + (has_offset ? centering[p] : 0);
  const int32_t n = has_offset ? p + 1 : p;
  for (int32_t j = 0; j < n; ++j) dx[j] = centering[j] - x[j];
  return trap_exp(row[kCurveXbeta] - centred_offset);
}

void write_initial_curve_row(double at_risk, double* row) {
  row[kCurveTime] = 0;
  row[kCurveSurvival] = 1;
  row[kCurveLogSurvival] = 0;
  row[kCurveCmf] = 0;
  row[kCurveCumHaz] = 0;
  set_missing(row, {kCurveStdErr, kCurveLower, kCurveUpper, kCurveLogLogSurvival, kCurveStdCmf, kCurveLowerCmf,
                    kCurveUpperCmf, kCurveStdCumHaz, kCurveLowerCumHaz, kCurveUpperCumHaz});
  row[kCurveAtRisk] = at_risk;
}

double model_curve_std_error(int32_t p, double rr, const double* record, const double* dx, const double* v,
                             double* h_work, double* work) {
  add_multiple(h_work, record + kRecordHazardGradient, dx, p, record[kRecordCumulativeHazard]);
  double q = 0;
  quadratic_form(p, v, h_work, 1, &q, work, 0);
  const double variance = q + record[kRecordHazardVariance];
  return rr * std::sqrt(variance > 0 ? variance : 0);
}

void write_curve_row(const CurveSettings& s, double rr, double g, const double* record, double* row) {
  row[kCurveTime] = record[kRecordTime];
  row[kCurveAtRisk] = record[kRecordAtRisk];
  const double base = s.method == 1 ? record[kRecordProductLimitHazard] : record[kRecordCumulativeHazard];
  if (s.survival_wanted) write_survival_family(s, rr, g, base, row);
  if (s.cmf_wanted && s.robust) {
    row[kCurveCmf] = rr * base;
    row[kCurveStdCmf] = g;
    write_log_limits(row[kCurveCmf], g, s.z, kSmallestNormalDouble, false, &row[kCurveLowerCmf],
                     &row[kCurveUpperCmf]);
  }
  if (s.cumhaz_wanted) {
    const double hazard = record[kRecordCumulativeHazard];
    if (!(hazard > 0)) {
      row[kCurveCumHaz] = 0;
      row[kCurveStdCumHaz] = 0;
      set_missing(row, {kCurveLowerCumHaz, kCurveUpperCumHaz});
    } else {
      row[kCurveCumHaz] = rr * hazard;
      row[kCurveStdCumHaz] = g;
      write_log_limits(row[kCurveCumHaz], g, s.z, kSmallestHazardFactor, s.reference_set,
                       &row[kCurveLowerCumHaz], &row[kCurveUpperCumHaz]);
    }
  }
}
