// Robust standard errors of the covariate-set curves from the sums of the
// subjects' influence records, against the infinitesimal jackknife of the
// ten subjects' Breslow curves computed once with R's survival package; the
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
// The same for the Efron fit (its coefficient and variance below) and its
// tie-corrected cumulative hazard (ctype=2).
const RobustReference kRobustEfron[] = {
    {0, 2, 0.0868803341449}, {0, 3, 0.178224359351}, {0, 6, 0.24598782664},
    {0, 7, 0.298145213731},  {0, 10, 0.42404193123}, {0, 12, 0.632774830244},
    {1, 2, 0.106080335271},  {1, 3, 0.207520480333}, {1, 6, 0.274646341273},
    {1, 7, 0.329249082012},  {1, 10, 0.474564528266}, {1, 12, 0.446792833086},
};
constexpr double kEfronBeta = 0.21431283412676971;
constexpr double kEfronVariance = 0.12883938829855326;
// The differences are good to about 1e-10.
constexpr double kTolerance = 1e-9;

// Records of 2p + 8 doubles at centering m for the Efron coefficient: 0, d,
// t, at risk, 1/S0, xbar - m, the number of events, S0D and S1D (the
// events' own sums, centred), 0.
constexpr int32_t kEfronRecordLength = 10;
std::vector<double> efron_event_time_records(double m) {
  std::vector<double> records;
  const std::vector<double> plain = event_time_records(m, kEfronBeta);
  for (size_t k = 0; k < plain.size(); k += kRecordLength) {
    const double t = plain[k + kRecordTime];
    double s0d = 0, s1d = 0, events = 0;
    for (const Subject& s : kSubjects)
      if (s.time == t && s.status == 1) {
        const double r = std::exp(kEfronBeta * (s.x - m));
        s0d += r;
        s1d += r * (s.x - m);
        events += 1;
      }
    records.insert(records.end(), plain.begin() + k, plain.begin() + k + kRecordLength);
    records.insert(records.end(), {events, s0d, s1d, 0});
  }
  return records;
}

// The tie-corrected Lambda0 and Q at each time of those records:
// u_j = 1 / (S0 - (j/n) S0D), Lambda0 += (d/n) sum u_j,
// Q += (d/n) sum u_j^2 (S1 - (j/n) S1D).
std::vector<std::pair<double, double>> efron_hazard_and_gradient(const std::vector<double>& records) {
  std::vector<std::pair<double, double>> out;
  double hazard = 0, gradient = 0;
  for (size_t k = 0; k < records.size(); k += kEfronRecordLength) {
    const double* r = &records[k];
    const double s0 = 1 / r[4], s1 = r[5] * s0, n = r[6];
    for (int j = 0; j < n; ++j) {
      const double u = 1 / (s0 - j / n * r[7]);
      hazard += r[1] / n * u;
      gradient += r[1] / n * u * u * (s1 - j / n * r[8]);
    }
    out.emplace_back(hazard, gradient);
  }
  return out;
}

TEST(BaselineInfluence, RobustStandardErrorsEqualTheInfinitesimalJackknife) {
  const double m = mean_covariate();
  const std::vector<double> summaries = event_time_records(m);
  const std::vector<double> cumulated = cumulated_records(m);
  const int32_t n = static_cast<int32_t>(summaries.size() / kRecordLength);
  const int64_t subjects = static_cast<int64_t>(std::size(kSubjects));

  // One record per subject: Psi_1 .. Psi_n, then V U, V the model-based
  // covariance (V U is the subject's change of the coefficient), added to
  // the sums.
  std::vector<double> sums(static_cast<size_t>(influence_sums_length(1, n)), 0.0);
  for (int64_t i = 0; i < subjects; ++i) {
    const Subject& s = kSubjects[i];
    const double row = s.x - m;
    std::vector<double> record(static_cast<size_t>(n) + 1, 0.0);
    double x_work = 0;
    add_observation_influence(1, summaries.data(), n, kRecordLength, false,
                              {s.time, -1e-12, 1, std::exp(kBeta * row), s.status == 1, &row}, record.data(),
                              record.data() + n, &x_work);
    double work = 0;
    finish_subject_influence(1, n, &kVariance, record.data(), record.data() + n, &work);
    add_subject_influence(1, n, record.data(), sums.data());
  }

  // The coefficient's influences give back the robust variance (M).
  EXPECT_NEAR(sums[static_cast<size_t>(2 * n)], kRobustVariance, 1e-12);

  int compared = 0;
  for (const RobustReference& r : kRobust) {
    int32_t k = 0;
    while (cumulated[static_cast<size_t>(k) * kRecordLength + kRecordTime] != r.time) ++k;
    const double* record = &cumulated[static_cast<size_t>(k) * kRecordLength];
    const double rr = std::exp(kBeta * (r.x - m));
    const double h = record[kRecordHazardGradient] + record[kRecordCumulativeHazard] * (m - r.x);
    EXPECT_NEAR(robust_curve_std_error(1, rr, &h, sums.data(), n, k), r.std_error, kTolerance)
        << "x=" << r.x << " t=" << r.time;
    ++compared;
  }
  EXPECT_EQ(compared, 12);
}

// Under the tie-corrected estimator the tied events at 3 leave the risk set
// a share at a time.
TEST(BaselineInfluence, TieCorrectedRobustStandardErrors) {
  const double m = mean_covariate();
  const std::vector<double> summaries = efron_event_time_records(m);
  const auto cumulated = efron_hazard_and_gradient(summaries);
  const int32_t n = static_cast<int32_t>(cumulated.size());
  const int64_t subjects = static_cast<int64_t>(std::size(kSubjects));
  std::vector<double> sums(static_cast<size_t>(influence_sums_length(1, n)), 0.0);
  for (int64_t i = 0; i < subjects; ++i) {
    const Subject& s = kSubjects[i];
    const double row = s.x - m;
    std::vector<double> record(static_cast<size_t>(n) + 1, 0.0);
    double work = 0;
    add_observation_influence(1, summaries.data(), n, kEfronRecordLength, true,
                              {s.time, -1e-12, 1, std::exp(kEfronBeta * row), s.status == 1, &row}, record.data(),
                              record.data() + n, &work);
    finish_subject_influence(1, n, &kEfronVariance, record.data(), record.data() + n, &work);
    add_subject_influence(1, n, record.data(), sums.data());
  }
  for (const RobustReference& r : kRobustEfron) {
    int32_t k = 0;
    while (summaries[static_cast<size_t>(k) * kEfronRecordLength + kRecordTime] != r.time) ++k;
    const double rr = std::exp(kEfronBeta * (r.x - m));
    const double h = cumulated[k].second + cumulated[k].first * (m - r.x);
    EXPECT_NEAR(robust_curve_std_error(1, rr, &h, sums.data(), n, k), r.std_error, kTolerance)
        << "x=" << r.x << " t=" << r.time;
  }
}

}  // namespace
