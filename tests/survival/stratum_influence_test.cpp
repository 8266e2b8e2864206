// The subjects of a stratum's robust influence records: observations with
// equal ID values (both missing counts as equal) form one subject under
// COVS(AGGREGATE), numbered in ID order, and a subject's record is the sum
// of its observations' terms, so the standard error from the sums of the
// records is that of the clustered infinitesimal jackknife.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/ground/procedure_state.h"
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
    state->settings.id_var_count = 1;
    state->settings.id_vars = &id;
    state->settings.id_value_bytes = id.word;
  }
};

TEST(StratumInfluence, SubjectsAreNumberedInIdOrderWithMissingValuesTogether) {
  IdState numeric(kVariableNumeric, 8);
  const double missing = make_missing_value(kMissingOrdinary);
  const double ids[] = {7, 3, missing, 7, make_missing_value(kMissingLetterA), 3, 5};
  const int32_t members[] = {0, 1, 2, 3, 4, 5, 6};
  int32_t order[7], subject[7];
  EXPECT_EQ(number_subjects(&(numeric.state.get())->settings, reinterpret_cast<const char*>(ids), members, 7, order, subject), 4);
  const int32_t expected[] = {3, 1, 0, 3, 0, 1, 2};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(subject[i], expected[i]) << i;
  // The members by subject, in member order within one.
  const int32_t by_subject[] = {2, 4, 1, 5, 6, 0, 3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(order[i], by_subject[i]) << i;

  IdState text(kVariableCharacter, 3);
  const char keys[] = "b       a       b       c       ";
  // Only the members are numbered: observation 3 ("c") took no part.
  const int32_t some[] = {0, 1, 2};
  EXPECT_EQ(number_subjects(&(text.state.get())->settings, keys, some, 3, order, subject), 2);
  EXPECT_EQ(subject[0], 1);
  EXPECT_EQ(subject[1], 0);
  EXPECT_EQ(subject[2], 1);

  // Without ID values every observation is its own subject.
  EXPECT_EQ(number_subjects(&(numeric.state.get())->settings, nullptr, some, 3, order, subject), 3);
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
      number_subjects(&(numeric.state.get())->settings, reinterpret_cast<const char*>(ids), members, count, order, subject);
  ASSERT_EQ(clusters, 4);

  int32_t single[count];
  for (int32_t i = 0; i < count; ++i) single[i] = i;
  const size_t length = static_cast<size_t>(influence_sums_length(1, n));
  std::vector<double> each(length), joined(length), record(static_cast<size_t>(n) + 1);
  double work[2];
  StratumInfluenceInput input{1,    summaries.data(), n,      false,  observations.data(), rows.data(),
                              members, count,         single, single, &kVariance};
  compute_stratum_influence(input, each.data(), record.data(), work);
  input.subject = subject;
  input.order = order;
  compute_stratum_influence(input, joined.data(), record.data(), work);

  // Each observation's own record, made here term by term.
  const int32_t width = n + 1;
  std::vector<double> own(static_cast<size_t>(count) * width, 0.0);
  for (int32_t i = 0; i < count; ++i) {
    double* r = &own[static_cast<size_t>(i) * width];
    const StratumObservation& o = observations[i];
    add_observation_influence(1, summaries.data(), n, summary_width(1), false,
                              {o.time, o.entry, o.weight, o.risk, o.event != 0, &rows[i]}, r, r + n, work);
    finish_subject_influence(1, n, &kVariance, r, r + n, work + 1);
  }

  // The standard error of the cumulative hazard at x = 1 and every event
  // time from the clusters' sums, against the clustered jackknife summed
  // here from the observations' own records; without the clusters it
  // differs.
  const std::vector<double> cumulated = cumulated_records(m);
  const double rr = std::exp(kBeta * (1 - m));
  for (int32_t k = 0; k < n; ++k) {
    const double* cumulated_record = &cumulated[static_cast<size_t>(k) * kRecordLength];
    const double h = cumulated_record[kRecordHazardGradient] + cumulated_record[kRecordCumulativeHazard] * (m - 1);
    double cluster_terms[4] = {};
    for (int32_t i = 0; i < count; ++i) cluster_terms[subject[i]] += own[i * width + k] - h * own[i * width + n];
    double variance = 0;
    for (double t : cluster_terms) variance += t * t;
    EXPECT_NEAR(robust_curve_std_error(1, rr, &h, joined.data(), n, k), rr * std::sqrt(variance), 1e-14) << k;
    if (k == 3) {
      EXPECT_GT(std::fabs(robust_curve_std_error(1, rr, &h, joined.data(), n, k) -
                          robust_curve_std_error(1, rr, &h, each.data(), n, k)),
                1e-6);
    }
  }
}

}  // namespace
