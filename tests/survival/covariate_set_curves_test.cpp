// The curves of a covariate set against survival curves computed once by
// R's survival package (survfit on a Breslow coxph fit, ctype=1) for the
// same covariate values and each limit transform, on a ten-subject data set
// with a tie; then the rows that have no ordinary value.
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "distributions.h"
#include "survival/covariate_set_curves.h"
#include "tests/survival/ten_subject_fixture.h"
#include "uncomputable_value.h"

namespace {

// R: survfit(fit, newdata=data.frame(x=c(0,1)), conf.type=..., ctype=1) at
// its event times: the conf.type, x, time, n.risk, surv, std.err (of the
// cumulative hazard), cumhaz, lower, upper; made by
// tools/baseline_curve_reference_values.R.
struct Reference {
  const char* conf_type;
  double x, time, at_risk, survival, std_error, cumhaz, lower, upper;
};
const Reference kReference[] = {
    {"plain", 0, 2, 10, 0.914591332805973, 0.0914345275133121, 0.0892779442890095, 0.750688900896511, 1},
    {"plain", 0, 3, 9, 0.750102140033447, 0.178279914462695, 0.287545895013087, 0.487999791401752, 1},
    {"plain", 0, 6, 6, 0.645628207511849, 0.244264295880426, 0.437531471048012, 0.336534205054536, 0.954722209969161},
    {"plain", 0, 7, 5, 0.541191496206867, 0.319206307638419, 0.613982095656574, 0.202604309050382, 0.879778683363353},
    {"plain", 0, 10, 3, 0.406022772274517, 0.464537251378872, 0.901346031607252, 0.0363486680936717, 0.775696876455362},
    {"plain", 0, 12, 2, 0.269316495553749, 0.694531728655154, 1.31186802759175, 0, 0.635925507279435},
    {"plain", 1, 2, 10, 0.89519191720822, 0.111779400144796, 0.110717151059791, 0.699070050640554, 1},
    {"plain", 1, 3, 9, 0.700054443733819, 0.211729071625648, 0.35659717020059, 0.409544902192935, 0.990563985274702},
    {"plain", 1, 6, 6, 0.58123490952239, 0.28737675663481, 0.54260028452961, 0.253855455149945, 0.908614363894834},
    {"plain", 1, 7, 5, 0.467001053904427, 0.366296127910135, 0.761423764561124, 0.131728286294134, 0.80227382151472},
    {"plain", 1, 10, 3, 0.326999943768212, 0.516037311986651, 1.11779528004755, 0, 0.657732443493035},
    {"plain", 1, 12, 2, 0.1965378915789, 0.72266797352223, 1.62690003380002, 0, 0.474914790306268},
    {"log", 0, 2, 10, 0.914591332805973, 0.0914345275133121, 0.0892779442890095, 0.764535877645286, 1},
    {"log", 0, 3, 9, 0.750102140033447, 0.178279914462695, 0.287545895013087, 0.528893544488751, 1},
    {"log", 0, 6, 6, 0.645628207511849, 0.244264295880426, 0.437531471048012, 0.400004015296743, 1},
    {"log", 0, 7, 5, 0.541191496206867, 0.319206307638419, 0.613982095656574, 0.28949566323656, 1},
    {"log", 0, 10, 3, 0.406022772274517, 0.464537251378872, 0.901346031607252, 0.163356179181493, 1},
    {"log", 0, 12, 2, 0.269316495553749, 0.694531728655154, 1.31186802759175, 0.0690361359621718, 1},
    {"log", 1, 2, 10, 0.89519191720822, 0.111779400144796, 0.110717151059791, 0.719066993576086, 1},
    {"log", 1, 3, 9, 0.700054443733819, 0.211729071625648, 0.35659717020059, 0.462282767127574, 1},
    {"log", 1, 6, 6, 0.58123490952239, 0.28737675663481, 0.54260028452961, 0.330930009532428, 1},
    {"log", 1, 7, 5, 0.467001053904427, 0.366296127910135, 0.761423764561124, 0.227785477080244, 0.957435860895632},
    {"log", 1, 10, 3, 0.326999943768212, 0.516037311986651, 1.11779528004755, 0.118931233075336, 0.899082271825774},
    {"log", 1, 12, 2, 0.1965378915789, 0.72266797352223, 1.62690003380002, 0.0476771403128313, 0.810181621062613},
    {"log-log", 0, 2, 10, 0.914591332805973, 0.0914345275133121, 0.0892779442890095, 0.51452110596893, 0.988077174389143},
    {"log-log", 0, 3, 9, 0.750102140033447, 0.178279914462695, 0.287545895013087, 0.379349982063363, 0.918235173496423},
    {"log-log", 0, 6, 6, 0.645628207511849, 0.244264295880426, 0.437531471048012, 0.27067878488274, 0.863736110250531},
    {"log-log", 0, 7, 5, 0.541191496206867, 0.319206307638419, 0.613982095656574, 0.182510268092909, 0.801215186313448},
    {"log-log", 0, 10, 3, 0.406022772274517, 0.464537251378872, 0.901346031607252, 0.084158171265847, 0.720186698293044},
    {"log-log", 0, 12, 2, 0.269316495553749, 0.694531728655154, 1.31186802759175, 0.0246534151369797, 0.628274698112734},
    {"log-log", 1, 2, 10, 0.89519191720822, 0.111779400144796, 0.110717151059791, 0.448920775963383, 0.984811062029984},
    {"log-log", 1, 3, 9, 0.700054443733819, 0.211729071625648, 0.35659717020059, 0.319254288984297, 0.894605401154526},
    {"log-log", 1, 6, 6, 0.58123490952239, 0.28737675663481, 0.54260028452961, 0.216070910412823, 0.825176237339189},
    {"log-log", 1, 7, 5, 0.467001053904427, 0.366296127910135, 0.761423764561124, 0.141586811377786, 0.743356522552169},
    {"log-log", 1, 10, 3, 0.326999943768212, 0.516037311986651, 1.11779528004755, 0.0631246611982141, 0.636181134836155},
    {"log-log", 1, 12, 2, 0.1965378915789, 0.72266797352223, 1.62690003380002, 0.02053440714591, 0.506022879144296},
};
// R prints 15 significant digits.
constexpr double kTolerance = 1e-12;

std::string conf_type_name(int32_t cltype) { return cltype == 0 ? "plain" : cltype == 1 ? "log" : "log-log"; }

TEST(CovariateSetCurves, EqualSurvivalCurvesComputedIndependently) {
  const double mean = mean_covariate();
  const std::vector<double> records = cumulated_records(mean);
  const double z = normal_quantile(0.975);
  const double v[] = {kVariance};
  int compared = 0;
  for (int32_t cltype : {0, 1, 2})
    for (double x : {0.0, 1.0}) {
      CurveSettings settings{z, cltype, 2, true, true, false, false, false};
      double row[kBaselineCurveRowLength];
      double work[1], h[1], dx[1];
      set_covariate_set_predictor(1, &x, &kBeta, false, v, work, row);
      EXPECT_DOUBLE_EQ(row[kCurveXbeta], kBeta * x);
      EXPECT_DOUBLE_EQ(row[kCurveStdXbeta], std::abs(x) * std::sqrt(kVariance));
      const double rr = start_stratum_curve(1, &x, &mean, &kBeta, false, row, dx);
      write_initial_curve_row(records[kRecordAtRisk], row);
      EXPECT_EQ(row[kCurveSurvival], 1);
      EXPECT_EQ(row[kCurveCumHaz], 0);
      EXPECT_TRUE(is_missing(row[kCurveStdErr]) && is_missing(row[kCurveLowerCumHaz]));
      EXPECT_EQ(row[kCurveAtRisk], 10);

      size_t k = 0;
      for (const Reference& r : kReference) {
        if (r.conf_type != conf_type_name(cltype) || r.x != x) continue;
        const double* record = &records[k++ * kRecordLength];
        const double g = model_curve_std_error(1, rr, record, dx, v, h, work);
        write_curve_row(settings, rr, g, record, row);
        const std::string where = r.conf_type + std::string(" x=") + std::to_string(x) + " t=" + std::to_string(r.time);
        EXPECT_EQ(row[kCurveTime], r.time) << where;
        EXPECT_EQ(row[kCurveAtRisk], r.at_risk) << where;
        EXPECT_NEAR(row[kCurveSurvival], r.survival, kTolerance) << where;
        EXPECT_NEAR(row[kCurveStdErr], r.survival * r.std_error, kTolerance) << where;  // of S, not of log S
        EXPECT_NEAR(row[kCurveLower], r.lower, kTolerance) << where;
        EXPECT_NEAR(row[kCurveUpper], r.upper, kTolerance) << where;
        EXPECT_NEAR(row[kCurveLogSurvival], std::log(r.survival), kTolerance) << where;
        EXPECT_NEAR(row[kCurveLogLogSurvival], std::log(-std::log(r.survival)), 1e-11) << where;
        EXPECT_NEAR(row[kCurveCumHaz], r.cumhaz, kTolerance) << where;
        EXPECT_NEAR(row[kCurveStdCumHaz], r.std_error, kTolerance) << where;
        // The hazard's limits are always on the log scale: C exp(-+ z g / C).
        EXPECT_NEAR(row[kCurveLowerCumHaz], r.cumhaz * std::exp(-z * r.std_error / r.cumhaz), 1e-11) << where;
        EXPECT_NEAR(row[kCurveUpperCumHaz], r.cumhaz * std::exp(z * r.std_error / r.cumhaz), 1e-11) << where;
        EXPECT_EQ(row[kCurveCmf], 0) << where;  // the model-based variance gives no CMF
        EXPECT_TRUE(is_missing(row[kCurveStdCmf])) << where;
        ++compared;
      }
      EXPECT_EQ(k, records.size() / kRecordLength);
    }
  EXPECT_EQ(compared, 36);
}

bool missing_d1(double value) { return std::bit_cast<uint64_t>(value) == 0xFFFFD10000000000ull; }

// Records that have no ordinary value: a product-limit survival that has
// reached 0, a cumulative hazard of 0, the robust CMF, a log-log limit whose
// exponent is past exp's range.
TEST(CovariateSetCurves, RowsWithoutOrdinaryValues) {
  const double z = 1.959963984540054;
  double row[kBaselineCurveRowLength];
  write_initial_curve_row(4, row);

  // Product-limit survival at 0 (field 0 negative): S = 0, s.e. 0, no limits.
  const double exhausted[] = {-1, 0.7, 8, 1, 0.2, 0};
  write_curve_row({z, 2, 1, true, true, false, false, false}, 1.5, 0.3, exhausted, row);
  EXPECT_EQ(row[kCurveSurvival], 0);
  EXPECT_EQ(row[kCurveStdErr], 0);
  for (int32_t slot : {kCurveLower, kCurveUpper, kCurveLogSurvival, kCurveLogLogSurvival})
    EXPECT_TRUE(missing_d1(row[slot])) << slot;
  EXPECT_DOUBLE_EQ(row[kCurveCumHaz], 1.05);  // the hazard family still reads field 1

  // No hazard yet: 0 with standard error 0, no limits; the survival is 1
  // and has no log-log value or log-log limits.
  const double none[] = {0, 0, 3, 5, 0, 0};
  write_curve_row({z, 2, 2, true, true, true, true, false}, 1.0, 0, none, row);
  EXPECT_EQ(row[kCurveCumHaz], 0);
  EXPECT_EQ(row[kCurveStdCumHaz], 0);
  EXPECT_TRUE(missing_d1(row[kCurveLowerCumHaz]) && missing_d1(row[kCurveUpperCumHaz]));
  EXPECT_EQ(row[kCurveSurvival], 1);
  EXPECT_TRUE(missing_d1(row[kCurveLogLogSurvival]) && missing_d1(row[kCurveLower]));
  EXPECT_TRUE(missing_d1(row[kCurveLowerCmf]) && missing_d1(row[kCurveUpperCmf]));  // CMF 0: no limits

  // The robust variance gives the CMF family: M = rr B with log-scale limits.
  const double record[] = {0, 0.4, 6, 3, 0.05, 0};
  write_curve_row({z, 1, 2, false, false, true, true, false}, 2.0, 0.25, record, row);
  EXPECT_DOUBLE_EQ(row[kCurveCmf], 0.8);
  EXPECT_DOUBLE_EQ(row[kCurveStdCmf], 0.25);
  EXPECT_NEAR(row[kCurveLowerCmf], 0.8 * std::exp(-z * 0.25 / 0.8), 1e-15);
  EXPECT_NEAR(row[kCurveUpperCmf], 0.8 * std::exp(z * 0.25 / 0.8), 1e-15);

  // Log-log limits: log P + c past 709.78 gives a lower limit of 0.
  write_curve_row({z, 2, 2, true, false, false, false, false}, 1.0, 400, record, row);
  EXPECT_EQ(row[kCurveLower], 0);
  EXPECT_GT(row[kCurveUpper], row[kCurveSurvival]);
}

}  // namespace
