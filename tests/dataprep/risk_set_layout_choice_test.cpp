// The choice between writing a group's risk sets out per event time and
// reading them again at every event time: entry times held in memory read
// again, the count of the records the written-out layout would hold, and
// the fall-back when they would not fit the room for work files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dataprep/preparation_messages.h"
#include "dataprep/risk_set_layout_choice.h"
#include "host/host.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// (start, stop] records with tied events, censored records, late entries
// (one entering at an event time, so not at risk then) and two strata.
const char* const kStartStop =
    "start,stop,status,x,g\n0,5,1,1,1\n0,5,1,2,1\n2,5,0,3,1\n5,8,1,4,1\n1,8,0,5,1\n3,4,1,6,1\n0,2,0,7,1\n"
    "6,9,1,1,2\n0,9,0,2,2\n0,3,1,3,2\n4,7,1,2,2\n";
// One time per patient; the statements compute the covariate at each event
// time from the waiting time, in arithmetic: statements that only compare
// the time have their risk sets read again without a choice.
const char* const kWaiting = "time,status,wait\n5,1,3\n5,1,1\n4,0,.\n3,1,1\n2,0,.\n2,1,4\n1,1,.\n";
const char* const kWaitingProgram =
    " model time*status(0) = plant; if wait = . or time - wait <= 0 then plant = 0; else plant = 1;";

struct Case {
  const char* name;
  const char* csv;
  const char* options;  // after "tolma data=trial"
  const char* statements;
};
// Entry times held out of memory (NOTINCORE), whose risk sets the room
// decides: held in memory they are read again whatever the room.
const Case kCases[] = {
    {"start-stop with strata", kStartStop, " notincore", " model (start, stop)*status(0) = x; strata g;"},
    {"entry times", kStartStop, " notincore", " model stop*status(0) = x / entrytime=start;"},
    {"statements that read the time", kWaiting, "", kWaitingProgram},
};

// The room the host reports for work files.
double reported_room = 0;
HostStatus report_room(double* bytes) {
  *bytes = reported_room;
  return 0;
}

// Records equal to the bit: a missing value is a NaN, never equal to itself.
bool same_records(const Rows& a, const Rows& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), 8 * a[i].size()) != 0) return false;
  return true;
}

class RiskSetLayoutChoiceTest : public RiskSetFixture {
 protected:
  RiskSetLayoutChoiceTest() {
    reported_room = 1e12;
    host_.tables().install<host_service::host_utility_room>(&report_room);
  }

  // Statements that read the time are written out per event time, or read
  // again under MULTIPASS.
  static void place_statements(ProcedureState& state) {
    if (state.settings.program_reads_time) state.settings.has_program_statements = state.settings.risk_set_flag ? 2 : 3;
  }

  // Each stratum's records as the readers get them.
  Rows records_of(const Case& c, const char* options) {
    Rows rows;
    prepare(std::string("tolma data=trial") + options + ";" + c.statements,
            [&](ProcedureState& state, int32_t result) {
              ASSERT_EQ(result, 0);
              for (const StratumNode* node : strata(state)) {
                const Rows stratum = stratum_records(state, node);
                rows.insert(rows.end(), stratum.begin(), stratum.end());
              }
            },
            place_statements);
    return rows;
  }
};

// Counted from the observations' times before the passes, the records of
// the written-out layout are those the passes then write, stratum by
// stratum (with nothing rejected).
TEST_F(RiskSetLayoutChoiceTest, TheCountBeforeThePassesIsTheLayoutsOwn) {
  for (const Case& c : kCases) {
    write_data("trial", c.csv);
    prepare(
        std::string("tolma data=trial") + c.options + ";" + c.statements,
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          ASSERT_EQ(state.data.risk_sets_reread, 0) << c.name;
          double written = 0, largest_written = 0;
          for (const StratumNode* node : strata(state)) {
            written += node->expanded_record_count;
            largest_written = std::max<double>(largest_written, node->expanded_record_count);
          }
          double largest = 0;
          EXPECT_EQ(count_expanded_records(&state.ledger, &state.settings, &state.design, &state.data, &largest),
                    written)
              << c.name;
          EXPECT_EQ(largest, largest_written) << c.name;
          EXPECT_GT(written, 0) << c.name;
        },
        place_statements);
  }
}

// With too little room for the written-out layout, the group's risk sets
// are read again at every event time, with a note: the records are those of
// MULTIPASS. With room, they are written out.
TEST_F(RiskSetLayoutChoiceTest, WithoutRoomTheRiskSetsAreReadAgainAsUnderMultipass) {
  for (const Case& c : kCases) {
    write_data("trial", c.csv);
    const std::string options = c.options;
    const Rows multipass = records_of(c, (options + " multipass").c_str());
    reported_room = 100;
    const Rows reread = records_of(c, c.options);
    EXPECT_TRUE(same_records(reread, multipass)) << c.name;
    reported_room = 1e12;
    EXPECT_FALSE(same_records(records_of(c, c.options), multipass)) << c.name;
  }
  const std::vector<rt::MessageRecord> notes = messages(kCatalogueProcedure, kMessageRiskSetsReread);
  EXPECT_EQ(notes.size(), std::size(kCases));
}

// Entry times held in memory are read again at every event time whatever
// the room, without a note, in the records of MULTIPASS.
TEST_F(RiskSetLayoutChoiceTest, EntryTimesHeldInMemoryAreReadAgain) {
  for (const Case& c : kCases) {
    if (std::string(c.options) != " notincore") continue;
    write_data("trial", c.csv);
    const Rows multipass = records_of(c, " multipass");
    EXPECT_TRUE(same_records(records_of(c, ""), multipass)) << c.name;
  }
  EXPECT_TRUE(messages(kCatalogueProcedure, kMessageRiskSetsReread).empty());
}

}  // namespace
