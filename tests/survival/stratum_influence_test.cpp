// The subjects of a stratum's robust influence records: observations with
// equal ID values (both missing counts as equal) form one subject under
// COVS(AGGREGATE), numbered in ID order, and a subject's record is the sum
// of its observations' terms, so its robust standard error is that of the
// clustered infinitesimal jackknife.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/procedure_state.h"
#include "missing_values.h"
#include "survival/baseline_influence.h"
#include "survival/stratum_influence.h"
#include "tests/survival/ten_subject_fixture.h"
#include "variable_entry.h"

namespace {

struct IdState {
  std::unique_ptr<ProcedureState> state = std::make_unique<ProcedureState>();
  VariableEntry variable{};
  IdVariable id{};
  IdState(uint8_t type, int32_t length) {
    variable.type = type;
    variable.length = length;
    id.variable = &variable;
    id.word = (length + 7) / 8 * 8;
    state->id_var_count = 1;
    state->id_vars = &id;
    state->id_value_bytes = id.word;
  }
};

TEST(StratumInfluence, SubjectsAreNumberedInIdOrderWithMissingValuesTogether) {
  IdState numeric(kVariableNumeric, 8);
  const double missing = make_missing_value(kMissingOrdinary);
  const double ids[] = {7, 3, missing, 7, make_missing_value(kMissingLetterA), 3, 5};
  const int32_t members[] = {0, 1, 2, 3, 4, 5, 6};
  int32_t order[7], subject[7];
  EXPECT_EQ(number_subjects(numeric.state.get(), reinterpret_cast<const char*>(ids), members, 7, order, subject), 4);
  const int32_t expected[] = {3, 1, 0, 3, 0, 1, 2};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(subject[i], expected[i]) << i;

  IdState text(kVariableCharacter, 3);
  const char keys[] = "b       a       b       c       ";
  // Only the members are numbered: observation 3 ("c") took no part.
  const int32_t some[] = {0, 1, 2};
  EXPECT_EQ(number_subjects(text.state.get(), keys, some, 3, order, subject), 2);
  EXPECT_EQ(subject[0], 1);
  EXPECT_EQ(subject[1], 0);
  EXPECT_EQ(subject[2], 1);

  // Without ID values every observation is its own subject.
  EXPECT_EQ(number_subjects(numeric.state.get(), nullptr, some, 3, order, subject), 3);
  EXPECT_EQ(subject[2], 2);
}

// Records of summary_width(1) doubles from the fixture's six-field ones.
std::vector<double> stratum_summaries(double m) {
  const std::vector<double> plain = event_time_records(m);
  std::vector<double> out;
  for (size_t k = 0; k < plain.size(); k += kRecordLength) {
    out.insert(out.end(), plain.begin() + k, plain.begin() + k + kRecordLength);
    out.insert(out.end(), summary_width(1) - kRecordLength, 0.0);
  }
  return out;
}

TEST(StratumInfluence, ASubjectsRecordSumsItsObservationsAndGivesTheClusteredJackknife) {
  const double m = mean_covariate();
  const std::vector<double> summaries = stratum_summaries(m);
  const int32_t n = static_cast<int32_t>(summaries.size() / summary_width(1));
  constexpr int32_t count = static_cast<int32_t>(std::size(kSubjects));
  std::vector<StratumObservation> observations(count);
  std::vector<double> rows(count);
  for (int32_t i = 0; i < count; ++i) {
    const Subject& s = kSubjects[i];
    rows[i] = s.x - m;
    observations[i] = StratumObservation{s.time, -1e-12, 1, 1, std::exp(kBeta * rows[i]), s.status, i};
  }
  // Clusters {0, 4}, {1, 2, 9}, {3}, {5, 6, 7, 8} by their ID values.
  IdState numeric(kVariableNumeric, 8);
  const double ids[count] = {4, 1, 1, 9, 4, 2, 2, 2, 2, 1};
  int32_t members[count], order[count], subject[count];
  for (int32_t i = 0; i < count; ++i) members[i] = i;
  const int32_t clusters =
      number_subjects(numeric.state.get(), reinterpret_cast<const char*>(ids), members, count, order, subject);
  ASSERT_EQ(clusters, 4);

  int32_t single[count];
  for (int32_t i = 0; i < count; ++i) single[i] = i;
  const int32_t width = n + 1;
  std::vector<double> each(static_cast<size_t>(count) * width), joined(static_cast<size_t>(clusters) * width);
  double work[2];
  StratumInfluenceInput input{1,    summaries.data(), n,      false, observations.data(), rows.data(),
                              members, count,         single, count, &kVariance};
  compute_stratum_influence(input, each.data(), work);
  input.subject = subject;
  input.subjects = clusters;
  compute_stratum_influence(input, joined.data(), work);

  std::vector<double> sums(joined.size(), 0.0);
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = 0; j < width; ++j) sums[static_cast<size_t>(subject[i]) * width + j] += each[i * width + j];
  for (size_t j = 0; j < sums.size(); ++j) EXPECT_NEAR(joined[j], sums[j], 1e-14) << j;

  // The standard error of the cumulative hazard at x = 1 and t = 7 (k = 3)
  // from the clusters' records, against the clustered jackknife summed here
  // from the observations' own terms.
  const std::vector<double> cumulated = cumulated_records(m);
  const int32_t k = 3;
  ASSERT_EQ(cumulated[static_cast<size_t>(k) * kRecordLength + kRecordTime], 7);
  const double rr = std::exp(kBeta * (1 - m));
  const double* record = &cumulated[static_cast<size_t>(k) * kRecordLength];
  const double h = record[kRecordHazardGradient] + record[kRecordCumulativeHazard] * (m - 1);
  double cluster_terms[4] = {};
  for (int32_t i = 0; i < count; ++i) cluster_terms[subject[i]] += each[i * width + k] - h * each[i * width + n];
  double variance = 0;
  for (double t : cluster_terms) variance += t * t;
  EXPECT_NEAR(robust_curve_std_error(1, rr, &h, joined.data(), clusters, n, k), rr * std::sqrt(variance), 1e-14);
  EXPECT_GT(std::fabs(robust_curve_std_error(1, rr, &h, joined.data(), clusters, n, k) -
                      robust_curve_std_error(1, rr, &h, each.data(), count, n, k)),
            1e-6);
}

}  // namespace
