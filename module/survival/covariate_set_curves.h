// The curves of one covariate set x in one stratum: survival, cumulative
// hazard and cumulative mean function at each event time of the stratum,
// with standard errors and confidence limits, from the stratum's cumulated
// per-event-time records. With the centred linear predictor
// eta = x'b - m'b (m the stratum's centering vector) and rr = exp(eta):
//   cumulative hazard   C(t) = rr Lambda0(t)
//   survival            S(t) = exp(-C(t))          (product-limit: exp(-rr B(t)))
//   s.e. of C(t)        g    = rr sqrt(h'Vh + V0(t)),  h = H0(t) + Lambda0(t) (m - x)
//   s.e. of S(t)        S g                        (delta method; STDERR is of S)
// where, summed over the event times up to t with d events and risk-set sum S0,
//   Lambda0 = sum d/S0,  V0 = sum d/S0^2,  H0 = sum (xbar - m) d/S0,
// and V is the covariance of the estimates with the rows and columns of the
// parameters outside the model set to 0. The robust variance replaces g by
// the one its influence records give.
//
// Input record of one event time (doubles): 0 the product-limit cumulative
// hazard -log S_PL(t) (negative once S_PL reached 0), 1 Lambda0(t), 2 t,
// 3 the number at risk, 4 V0(t), 5 .. 5+p-1 H0(t).
#pragma once

#include <cstdint>

// Slots of the row of doubles the BASELINE OUT= variables and the plot
// columns are bound to (`BaselineCurveRow`).
enum BaselineCurveSlot : int32_t {
  kCurveTime = 0,
  kCurveXbeta = 1,
  kCurveStdXbeta = 2,
  kCurveSurvival = 3,
  kCurveStdErr = 4,
  kCurveLower = 5,
  kCurveUpper = 6,
  kCurveLogSurvival = 7,
  kCurveLogLogSurvival = 8,
  kCurveCmf = 9,
  kCurveStdCmf = 10,
  kCurveLowerCmf = 11,
  kCurveUpperCmf = 12,
  kCurveCumHaz = 13,
  kCurveStdCumHaz = 14,
  kCurveLowerCumHaz = 15,
  kCurveUpperCumHaz = 16,
  kCurveAtRisk = 17,
  kCurveCif = 18,
  kCurveStdCif = 19,
  kCurveLowerCif = 20,
  kCurveUpperCif = 21,
};
inline constexpr int32_t kBaselineCurveRowLength = 22;
// Under BAYES, which has no mean function, its slots hold the HPD limits.
inline constexpr BaselineCurveSlot kCurveLowerHpd = kCurveCmf;
inline constexpr BaselineCurveSlot kCurveUpperHpd = kCurveStdCmf;
inline constexpr BaselineCurveSlot kCurveLowerHpdCumHaz = kCurveLowerCmf;
inline constexpr BaselineCurveSlot kCurveUpperHpdCumHaz = kCurveUpperCmf;

// Fields of a cumulated event-time record read here.
enum CumulatedRecordField : int32_t {
  kRecordProductLimitHazard = 0,
  kRecordCumulativeHazard = 1,
  kRecordTime = 2,
  kRecordAtRisk = 3,
  kRecordHazardVariance = 4,
  kRecordHazardGradient = 5,
};

// What one pass of the curves asks for.
struct CurveSettings {
  double z;               // the normal quantile 1 - alpha/2
  int32_t cltype;         // 0 LINEAR, 1 LOG, 2 LOGLOG
  int32_t method;         // 1 product-limit; otherwise the cumulative-hazard estimators
  bool survival_wanted;
  bool cumhaz_wanted;
  bool cmf_wanted;
  bool robust;            // the robust variance: the CMF family is computed
  bool reference_set;     // a stratum's reference set, not a COVARIATES= set
};

// Slots 1 and 2 of a covariate set: x'b (plus the OFFSET value, which
// follows the p values of x, when `has_offset`) and sqrt(x'Vx). `v` is
// packed; work holds p doubles.
void set_covariate_set_predictor(int32_t p, const double* x, const double* beta, bool has_offset,
                                 const double* v, double* work, double* row);

// Before a stratum's first event time: returns rr = exp(slot 1 - m'b, less
// the OFFSET mean when `has_offset`) and fills dx = m - x (p values, then
// the OFFSET slot when `has_offset`). `centering` is m: p design means, then
// the OFFSET mean.
double start_stratum_curve(int32_t p, const double* x, const double* centering, const double* beta,
                           bool has_offset, const double* row, double* dx);

// The row at time 0: S = 1, log S = 0, CMF = 0, cumulative hazard = 0, the
// standard errors and limits missing, the number at risk of the stratum's
// first event time. Slots 1 and 2 are kept.
void write_initial_curve_row(double at_risk, double* row);

// The model-based g = rr sqrt(h'Vh + V0(t)); h_work and work hold p doubles.
double model_curve_std_error(int32_t p, double rr, const double* record, const double* dx, const double* v,
                             double* h_work, double* work);

// The row at one event time from its cumulated record, rr and g. Slots of
// families that are not wanted keep what they hold.
void write_curve_row(const CurveSettings& settings, double rr, double g, const double* record, double* row);
