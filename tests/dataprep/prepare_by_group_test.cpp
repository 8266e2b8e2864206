// The preparation of a BY group on small data sets worked out by hand: the
// strata, the risk-set records in descending time with their tie codes,
// the tied-group entries, the per-stratum sums and the observations that
// are not used.
#include <cmath>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "dataprep/preparation_messages.h"
#include "dataprep/strata_keys.h"
#include "dataprep/stratum_passes.h"
#include "frontend/ground/statement_requests.h"
#include "memory/pool_registry.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "support/text_file.h"

namespace {

// Two strata (grp 1 and 2) in interleaved input order, with FREQ, ties at
// t = 5 (event, censored, event) and t = 4 (event, censored), and rows that
// must not reach the records: a missing covariate (row 4), a negative time
// (row 10), a missing censoring value (row 11), a FREQ below 1 (row 12) and
// a missing STRATA value (row 13).
const char* const kTwoStrata =
    "time,status,x,grp,f\n"
    "5,1,1,1,1\n"
    "4,1,1,2,1\n"
    "5,0,2,1,2\n"
    "8,1,.,1,1\n"
    "5,1,3,1,1\n"
    "3,0,4,1,1\n"
    "4,0,5,2,1\n"
    "2,1,0,1,3\n"
    "1,0,2,2,1\n"
    "-1,1,1,1,1\n"
    "6,.,1,2,1\n"
    "7,1,1,1,0.5\n"
    "4,1,1,,1\n";

constexpr double kTolerance = 1e-14;

using Rows = std::vector<std::vector<double>>;

void expect_rows(const Rows& actual, const Rows& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << "record " << i;
    for (size_t j = 0; j < expected[i].size(); ++j)
      EXPECT_NEAR(actual[i][j], expected[i][j], kTolerance) << "record " << i << " value " << j;
  }
}

struct EntryRow {
  double time;
  int32_t record_number;
  int32_t largest_group_size;
};

void expect_entries(const std::vector<TiedGroupEntry>& actual, const std::vector<EntryRow>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].time, expected[i].time) << "entry " << i;
    EXPECT_EQ(actual[i].record_number, expected[i].record_number) << "entry " << i;
    EXPECT_EQ(actual[i].exit_count, 0) << "entry " << i;
    EXPECT_EQ(actual[i].largest_group_size, expected[i].largest_group_size) << "entry " << i;
  }
}

class PrepareByGroupTest : public RiskSetFixture {};

// Stratum 1 keeps rows 1, 3, 5, 6 and 8: sorted by descending time (ties in
// input order) they are t = 5 (event, censored f=2, event), 3 (censored),
// 2 (event f=3). The weighted mean of x is (1 + 2*2 + 3 + 4 + 3*0) / 8 =
// 1.5. Stratum 2 keeps rows 2, 7 and 9: t = 4 (event, censored), 1
// (censored); mean x 8/3. Codes: -1 tied event, 0 censored, 1 event closing
// its time, 2 censored closing a time with events.
TEST_F(PrepareByGroupTest, RecordsTieCodesEntriesAndSumsMatchTheHandTable) {
  write_data("trial", kTwoStrata);
  const int32_t code = prepare(
      "tolma data=trial atrisk; model time*status(0) = x / ties=discrete; strata grp; freq f;",
      [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        const std::vector<StratumNode*> nodes = strata(state);
        ASSERT_EQ(nodes.size(), 2u);
        expect_rows(stratum_records(state, nodes[0]), {{-1, 1, -0.5},
                                                       {0, 2, 0.5},
                                                       {1, 1, 1.5},
                                                       {0, 1, 2.5},
                                                       {1, 3, -1.5}});
        expect_rows(stratum_records(state, nodes[1]), {{-1, 1, 1 - 8.0 / 3}, {2, 1, 5 - 8.0 / 3}, {0, 1, 2 - 8.0 / 3}});
        // Under DISCRETE each entry carries the largest FREQ sum of events
        // of its group and the groups after it: 2 and 3 give 3 and 3.
        expect_entries(stratum_entries(state, nodes[0]), {{5, 3, 3}, {2, 5, 3}});
        expect_entries(stratum_entries(state, nodes[1]), {{4, 2, 1}});

        const StratumNode& a = *nodes[0];
        EXPECT_EQ(a.obs_read, 8);
        EXPECT_EQ(a.record_count, 5);
        EXPECT_EQ(a.group_count, 2);
        EXPECT_EQ(a.freq_sum, 8);
        EXPECT_EQ(a.weight_sum, 8);
        EXPECT_EQ(a.event_freq, 5);
        EXPECT_EQ(a.largest_time, 5);
        EXPECT_DOUBLE_EQ(a.design_means[0], 1.5);
        EXPECT_EQ(a.record_offset, 0);
        EXPECT_EQ(a.group_offset, 0);
        const StratumNode& b = *nodes[1];
        EXPECT_EQ(b.obs_read, 4);
        EXPECT_EQ(b.record_count, 3);
        EXPECT_EQ(b.freq_sum, 3);
        EXPECT_EQ(b.event_freq, 1);
        EXPECT_EQ(b.record_offset, 5 * 3 * 8.0);
        EXPECT_EQ(b.group_offset, 2 * 24.0);

        EXPECT_EQ(state.data.obs_read_total, 13);
        EXPECT_EQ(state.data.obs_freq_total, 15);  // FREQ above 0, truncated: 0.5 adds 0
        EXPECT_EQ(state.data.obs_skipped_strata, 1);
        EXPECT_EQ(state.data.strata_number, 2);
        EXPECT_EQ(state.data.freq_total, 11);
        EXPECT_EQ(state.data.event_freq_total, 6);
        EXPECT_EQ(state.data.max_group_count, 2);
        EXPECT_EQ(state.data.max_tied_events, 3);

        // ATRISK: the FREQ sums at risk and of the events at each time.
        const std::vector<AtRiskRow> rows = at_risk_rows(state);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].time, 5);
        EXPECT_EQ(rows[0].at_risk_freq, 4);
        EXPECT_EQ(rows[0].event_freq, 2);
        EXPECT_EQ(rows[1].time, 2);
        EXPECT_EQ(rows[1].at_risk_freq, 8);
        EXPECT_EQ(rows[1].event_freq, 3);
        EXPECT_EQ(rows[2].time, 4);
        EXPECT_EQ(rows[2].at_risk_freq, 2);
        EXPECT_EQ(rows[2].event_freq, 1);
      });
  EXPECT_EQ(code, 0);
  // The rows not used are reported per stratum, the missing STRATA value
  // and the negative time (row 10) once for the group.
  const auto unused = messages(kCatalogueProcedure, kMessageObservationsNotUsedStratum);
  ASSERT_EQ(unused.size(), 2u);
  EXPECT_EQ(std::get<int32_t>(unused[0].arguments[0]), 2);
  EXPECT_EQ(std::get<std::string>(unused[0].arguments[2]), "st");
  EXPECT_EQ(std::get<int32_t>(unused[1].arguments[0]), 1);
  EXPECT_EQ(std::get<std::string>(unused[1].arguments[2]), "nd");
  const auto negative = messages(kCatalogueProcedure, kMessageNegativeTimes);
  ASSERT_EQ(negative.size(), 1u);
  EXPECT_EQ(std::get<double>(negative[0].arguments[0]), 1);
  const auto skipped = messages(kCatalogueProcedure, kMessageMissingStrataSkipped);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(std::get<int32_t>(skipped[0].arguments[0]), 1);
}

// Readers take the group's records into memory once when they fit and hand
// them out from there on every later pass; under NOTINCORE they read record
// by record. Both see the same records; the ATRISK rows and the tied-group
// sizes, read back from the block or from the file before the records are
// centred, are the same too.
TEST_F(PrepareByGroupTest, RecordsReadFromMemoryEqualThoseReadFromTheFile) {
  write_data("trial", kTwoStrata);
  std::vector<Rows> in_memory, from_file;
  // Per run: the ATRISK rows and the entries, flattened.
  std::vector<double> counted[2];
  for (const bool notincore : {false, true}) {
    const std::string option = notincore ? " notincore" : "";
    prepare("tolma data=trial atrisk" + option + "; model time*status(0) = x / ties=discrete; strata grp; freq f;",
            [&](ProcedureState& state, int32_t result) {
              ASSERT_EQ(result, 0);
              EXPECT_EQ(state.data.block_in_memory, notincore ? 0 : 1);
              // The block holds every record of the group (5 and 3 in
              // the two strata): the observations are read into it, with
              // room for the 13 of the data set (one has no stratum), and
              // the pass makes the records in their places.
              if (!notincore) {
                EXPECT_EQ(state.data.observations_in_block, 1);
                EXPECT_EQ(state.data.stratum_block_bytes, 13 * state.data.record_bytes);
              }
              std::vector<double>& seen = counted[notincore ? 1 : 0];
              for (const AtRiskRow& row : at_risk_rows(state))
                seen.insert(seen.end(), {row.time, row.at_risk_freq, row.event_freq});
              for (const StratumNode* node : strata(state)) {
                (notincore ? from_file : in_memory).push_back(stratum_records(state, node));
                for (const TiedGroupEntry& e : stratum_entries(state, node))
                  seen.insert(seen.end(), {e.time, static_cast<double>(e.record_number),
                                           static_cast<double>(e.largest_group_size)});
              }
              if (notincore) return;
              EXPECT_EQ(state.data.block_bytes, 8 * 3 * 8);
              for (size_t i = 0; const StratumNode* node : strata(state))
                EXPECT_EQ(stratum_records(state, node), in_memory[i++]);
            });
  }
  ASSERT_EQ(in_memory.size(), 2u);
  EXPECT_EQ(in_memory, from_file);
  EXPECT_EQ(counted[0].size(), 3u * (3 + 3));
  EXPECT_EQ(counted[0], counted[1]);
}

// STRATA with cut points 10 and 20: the values 5, 15 and 25 fall in
// intervals 1, 2 and 3, whose strata get the representatives 10 x
// 0.9999999999999999, 15 and 20 x 1.0000000000000002 and the labels " <10",
// "15" and ">=20" in 8 characters; under MISSING a missing value forms the
// stratum of interval 0, labelled by the missing value itself.
TEST_F(PrepareByGroupTest, IntervalStrataGetTheirIntervalsRepresentativesAndLabels) {
  write_data("trial", "time,status,x,age\n5,1,1,25\n4,1,1,5\n3,1,1,15\n2,1,1,.\n1,1,1,12\n");
  prepare("tolma data=trial; model time*status(0) = x; strata age(10 20) / missing;",
          [&](ProcedureState& state, int32_t result) {
            ASSERT_EQ(result, 0);
            const std::vector<StratumNode*> nodes = strata(state);
            ASSERT_EQ(nodes.size(), 4u);
            const std::vector<std::string> labels = {".       ", " <    10", "      15", ">=    20"};
            const std::vector<int32_t> counts = {1, 1, 2, 1};
            for (size_t i = 0; i < nodes.size(); ++i) {
              const StratumField label = stratum_key_field(&state.settings, nodes[i], 0);
              EXPECT_EQ(std::string(label.text, static_cast<size_t>(label.length)), labels[i]);
              EXPECT_EQ(nodes[i]->record_count, counts[i]);
            }
            auto representative = [&](const StratumNode* node) {
              double value;
              std::memcpy(&value, stratum_value_field(&state.settings, node, 0).text, sizeof value);
              return value;
            };
            EXPECT_EQ(representative(nodes[1]), 10 * 0.9999999999999999);
            EXPECT_EQ(representative(nodes[2]), 15);
            EXPECT_EQ(representative(nodes[3]), 20 * 1.0000000000000002);
          });
}

// A character STRATA variable is keyed by its formatted value; a value of
// blanks only is a missing value.
TEST_F(PrepareByGroupTest, CharacterStrataAreOrderedByTheirTextsBlankIsMissing) {
  write_data("trial", "time,status,x,site\n5,1,1,west\n4,1,2,east\n3,1,3,\n2,0,4,west\n");
  prepare("tolma data=trial; model time*status(0) = x; strata site;", [&](ProcedureState& state, int32_t result) {
    ASSERT_EQ(result, 0);
    const std::vector<StratumNode*> nodes = strata(state);
    ASSERT_EQ(nodes.size(), 2u);
    auto key = [&](const StratumNode* node) {
      const StratumField field = stratum_key_field(&state.settings, node, 0);
      return std::string(field.text, static_cast<size_t>(field.length));
    };
    EXPECT_EQ(key(nodes[0]), "east");
    EXPECT_EQ(nodes[0]->record_count, 1);
    EXPECT_EQ(key(nodes[1]), "west");
    EXPECT_EQ(nodes[1]->record_count, 2);
    EXPECT_EQ(state.data.obs_skipped_strata, 1);
  });
}

// One 32,000-character STRATA value among 2,000 short ones: each stratum
// keeps its own value at its own length, where every stratum used to take
// the column's width twice over (its key and its value: 20,000 strata took
// 1.3 GB); the long one is still told apart and shown whole.
TEST_F(PrepareByGroupTest, StrataKeepTheirValuesAtTheirOwnLengths) {
  const std::string wide(32000, 'w');
  std::string csv = "time,status,x,site\n1,1,1," + wide + "\n";
  for (int i = 0; i < 2000; ++i) csv += std::to_string(2 + i % 50) + ",1," + std::to_string(i % 7) + ",s" + std::to_string(i) + "\n";
  write_data("trial", csv);
  prepare("tolma data=trial; model time*status(0) = x; strata site;", [&](ProcedureState& state, int32_t result) {
    ASSERT_EQ(result, 0);
    const std::vector<StratumNode*> nodes = strata(state);
    ASSERT_EQ(nodes.size(), 2001u);
    const StratumField last = stratum_key_field(&state.settings, nodes.back(), 0);
    EXPECT_EQ(std::string(last.text, static_cast<size_t>(last.length)), wide);
    const StratumField value = stratum_value_field(&state.settings, nodes.back(), 0);
    EXPECT_EQ(std::string(value.text, static_cast<size_t>(value.length)), wide);
    EXPECT_EQ(stratum_key_field(&state.settings, nodes.front(), 0).length, 2);  // "s0"
    // The group's whole pool: the strata with their means, the cells and
    // the work arrays, a few hundred bytes a stratum.
    EXPECT_LT(host_.pools().byte_count(state.ledger.group_pool), 4 << 20);
  });
}

// The bundled lung data: 228 observations, of which one lacks ph_ecog; the
// other 227 hold 164 deaths (status 2), as the reference fits count them.
TEST_F(PrepareByGroupTest, TheLungDataGiveTheReferenceCounts) {
  work_.write("lung.csv", read_text_file(test_data_path("lung.csv")));
  prepare("tolma data=lung; model time*status(1) = age sex ph_ecog; strata inst / missing;",
          [&](ProcedureState& state, int32_t result) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(state.data.obs_read_total, 228);
            EXPECT_EQ(state.data.freq_total, 227);
            EXPECT_EQ(state.data.event_freq_total, 164);
            int32_t records = 0;
            for (const StratumNode* node : strata(state)) {
              const std::vector<std::vector<double>> rows = stratum_records(state, node);
              records += static_cast<int32_t>(rows.size());
              // Within a stratum the centred columns sum to 0 (every FREQ is 1).
              for (size_t j = 1; j < 4; ++j) {
                double sum = 0;
                for (const auto& row : rows) sum += row[j];
                EXPECT_NEAR(sum, 0, 1e-9);
              }
            }
            EXPECT_EQ(records, 227);
          });
}

TEST(StratumNotes, StratumNumbersTakeTheirOrdinalSuffix) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {1, "st"}, {2, "nd"}, {3, "rd"}, {4, "th"}, {11, "th"}, {12, "th"}, {13, "th"},
      {20, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {111, "th"}, {101, "st"}};
  for (const auto& [n, suffix] : cases) EXPECT_EQ(ordinal_suffix(n), suffix) << n;
}

}  // namespace

// Without CLASS variables the observation read finds no levels: it decides
// so once for the pass. A CLASS variable that no effect uses sends every
// observation through the level look-up; the records, the strata and the
// counts of the two runs agree, on data with a missing covariate, a missing
// and a character STRATA value, FREQ below 1 and WEIGHT. (A missing CLASS
// value would drop its observation from the second run.)
TEST_F(PrepareByGroupTest, ObservationsReadWithAndWithoutClassLevelLookUpsAgree) {
  write_data("trial",
             "time,status,x,grp,f,w,c\n"
             "5,1,1,a,1,0.5,p\n"
             "4,1,1,b,1,1,q\n"
             "5,0,2,a,2,2,p\n"
             "8,1,.,a,1,1,q\n"
             "3,0,4,a,1,1.5,q\n"
             "4,0,5,b,1,1,p\n"
             "2,1,0,a,3,1,q\n"
             "7,1,1,a,0.5,1,p\n"
             "4,1,1,,1,1,q\n");
  std::vector<Rows> records[2];
  std::vector<double> counts[2];
  for (const bool with_class : {false, true}) {
    const std::string program = std::string("tolma data=trial; ") + (with_class ? "class c; " : "") +
                                "model time*status(0) = x / ties=breslow; strata grp; freq f; weight w;";
    const int32_t code = prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      for (const StratumNode* node : strata(state)) records[with_class].push_back(stratum_records(state, node));
      counts[with_class] = {static_cast<double>(state.data.obs_read_total), state.data.obs_freq_total,
                            static_cast<double>(state.data.obs_skipped_strata),
                            static_cast<double>(state.data.strata_number)};
    });
    EXPECT_EQ(code, 0);
  }
  ASSERT_EQ(records[0].size(), 2u);
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(counts[0], (std::vector<double>{9, 11, 1, 2}));  // FREQ truncated: 0.5 adds 0
  EXPECT_EQ(counts[0], counts[1]);
}
