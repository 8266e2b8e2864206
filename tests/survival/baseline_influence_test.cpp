// Robust standard errors of the covariate-set curves from the subjects'
// influence records, against the infinitesimal jackknife of the ten
// subjects' Breslow curves computed once with R's survival package; the
// coefficient's influences sum to R's robust variance.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "survival/baseline_influence.h"
#include "survival/covariate_set_curves.h"
#include "tests/survival/ten_subject_fixture.h"

namespace {

// The infinitesimal jackknife of the cumulative hazard, computed once with
// R's survival package: for each subject the derivative of survfit's
// Breslow cumulative hazard (ctype=1) for x = 0 and x = 1 with respect to
// its case weight, by central differences of refitted coxph models (step
// 1e-5), then the root of the sum of squares. (survfit's own robust
// std.err is not this jackknife, so it is not the reference.) Made by
// tools/baseline_curve_reference_values.R.
struct RobustReference {
  double x, time, std_error;
};
const RobustReference kRobust[] = {
    {0, 2, 0.0868082413408}, {0, 3, 0.163912019227}, {0, 6, 0.235006491121},
    {0, 7, 0.288394009023},  {0, 10, 0.416307695351}, {0, 12, 0.624280232506},
    {1, 2, 0.106089785186},  {1, 3, 0.19050498609},  {1, 6, 0.26142119368},
    {1, 7, 0.318668219444},  {1, 10, 0.466491839463}, {1, 12, 0.440230867283},
};
// The differences are good to about 1e-10.
constexpr double kTolerance = 1e-9;

TEST(BaselineInfluence, RobustStandardErrorsEqualTheInfinitesimalJackknife) {
  const double m = mean_covariate();
  const std::vector<double> summaries = event_time_records(m);
  const std::vector<double> cumulated = cumulated_records(m);
  const int32_t n = static_cast<int32_t>(summaries.size() / kRecordLength);
  const int64_t subjects = static_cast<int64_t>(std::size(kSubjects));

  // One record per subject: Psi_1 .. Psi_n, then V U, V the model-based
  // covariance (V U is the subject's change of the coefficient).
  std::vector<double> influence(static_cast<size_t>(subjects) * (n + 1), 0.0);
  for (int64_t i = 0; i < subjects; ++i) {
    const Subject& s = kSubjects[i];
    const double row = s.x - m;
    double* record = &influence[static_cast<size_t>(i) * (n + 1)];
    add_observation_influence(1, summaries.data(), n, kRecordLength,
                              {s.time, -1e-12, 1, std::exp(kBeta * row), s.status == 1, &row}, record, record + n);
    double work = 0;
    finish_subject_influence(1, n, &kVariance, record, record + n, &work);
  }

  // The coefficient's influences give back the robust variance.
  double sandwich = 0;
  for (int64_t i = 0; i < subjects; ++i) sandwich += std::pow(influence[static_cast<size_t>(i) * (n + 1) + n], 2);
  EXPECT_NEAR(sandwich, kRobustVariance, 1e-12);

  int compared = 0;
  for (const RobustReference& r : kRobust) {
    int32_t k = 0;
    while (cumulated[static_cast<size_t>(k) * kRecordLength + kRecordTime] != r.time) ++k;
    const double* record = &cumulated[static_cast<size_t>(k) * kRecordLength];
    const double rr = std::exp(kBeta * (r.x - m));
    const double h = record[kRecordHazardGradient] + record[kRecordCumulativeHazard] * (m - r.x);
    EXPECT_NEAR(robust_curve_std_error(1, rr, &h, influence.data(), subjects, n, k), r.std_error, kTolerance)
        << "x=" << r.x << " t=" << r.time;
    ++compared;
  }
  EXPECT_EQ(compared, 12);
}

}  // namespace
