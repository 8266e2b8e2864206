// A large stratum of per-event risk sets held in memory is walked under
// BRESLOW and EFRON in chunks of event times on the fit's threads. With a covariate
// that programming statements compute from the time (in arithmetic, so
// that the risk sets are laid out per event time), in two strata of
// several chunks each with FREQ, for one time variable and for entry
// times:
//   the log likelihood, score and information are those of the walk time
//   after time over the strata read from the file (NOTINCORE), to 1e-11
//   relative (a time lost or taken twice would move them by far more);
//   and they are the same bits whatever THREADS and CPUCOUNT= say.
// The same holds for risk sets read again at every event time: under
// statements that compare the time alone, whose first walk goes time after
// time and keeps the rows, the walks after it in chunks; and for entry
// times under MULTIPASS without statements, in chunks from the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "likelihood/newton_evaluators.h"
#include "host/system_options.h"
#include "likelihood/derivative_block.h"
#include "likelihood/event_time_chunks.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/relative_comparison.h"
#include "tests/fit/thread_option_runs.h"

namespace {

const std::vector<double> kBeta = {0.3, 0.5, -0.2};

// 5,000 subjects in two strata, integer times 1 to 100 (ties at every
// time), entry times of 0 to 20, a waiting time w (missing for every
// seventh subject) and FREQ 1 or 2: each stratum's risk sets hold 25,000
// to 65,000 records, a dozen chunks or more.
std::string waiting_data() {
  std::string csv = "t0,time,status,x1,x2,w,f,grp\n";
  for (int32_t i = 0; i < 5000; ++i) {
    const int32_t time = 1 + (i * 7919) % 100;
    const int32_t entry = std::min(time - 1, (i * 31) % 21);
    csv += std::to_string(entry) + "," + std::to_string(time) + "," + (i % 4 != 0 ? "1" : "0") + "," +
           std::to_string(((i * 37) % 101) / 25.0 - 2) + "," + std::to_string(((i * 53) % 17) / 4.0 - 2) + "," +
           (i % 7 == 0 ? "." : std::to_string(1 + (i * 13) % 90)) + "," + (i % 9 == 0 ? "2" : "1") + "," +
           std::to_string(i % 2 + 1) + "\n";
  }
  return csv;
}

class EventTimesOnThreadsTest : public RiskSetFixture {
 protected:
  // The log likelihood and the derivative block at kBeta, after as many
  // evaluations (each block in turn into `earlier`, when given).
  std::vector<double> evaluated(const std::string& times, const std::string& proc_options = "",
                                const char* statements = kArithmetic, int32_t evaluations = 1,
                                std::vector<std::vector<double>>* earlier = nullptr) {
    write_data("waits", waiting_data());
    std::vector<double> block;
    const bool reread = statements != kArithmetic;  // by the statements, or for want of room
    const int32_t code = prepare(
        "tolma data=waits noprint" + proc_options + "; model " + times + "*status(0) = " +
            (*statements != '\0' ? "plant " : "") + "x1 x2 / ties=" + ties_ + "; strata grp; freq f; " + statements,
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          EXPECT_EQ(state.data.risk_sets_reread, reread ? 1 : 0);
          EXPECT_EQ(state.data.block_in_memory, proc_options.find("notincore") == std::string::npos ? 1 : 0);
          for (const StratumNode* node : strata(state))
            EXPECT_GE(
                reread ? estimated_records_read(node->record_count, node->group_count) : node->expanded_record_count,
                kChunkedEventTimeRecords);
          for (int32_t e = 0; e < evaluations; ++e) {
            std::vector<double> beta = kBeta;
            (std::string(ties_) == "efron" ? evaluate_efron_newton_td : evaluate_breslow_newton_td)(&state,
                                                                                                    beta.data());
            block.assign(1, state.fit.log_likelihood);
            block.insert(
                block.end(), state.fit.derivative_block,
                state.fit.derivative_block + score_row_offset(state.data.param_count) + state.data.param_count);
            if (earlier != nullptr) earlier->push_back(block);
          }
          if (*statements != '\0' && reread) {
            EXPECT_EQ(state.data.timed_rows_answer_every_time, 1);
          }
        },
        // What the output set-up decides for statements that read the
        // time: their covariates written out per event time, or read
        // again for statements that compare it alone.
        [statements](ProcedureState& state) { state.settings.has_program_statements = *statements ? 3 : 0; });
    EXPECT_EQ(code, 0);
    return block;
  }

  // Each test runs under both.
  const char* ties_ = "efron";
  static constexpr const char* kTies[] = {"breslow", "efron"};
  static constexpr const char* kArithmetic = "if w = . or time - w <= 0 then plant = 0; else plant = 1;";
  static constexpr const char* kComparison = "if w = . or time <= w then plant = 0; else plant = 1;";
};

TEST_F(EventTimesOnThreadsTest, TimesWalkedInChunksAreTheWalkTimeAfterTime) {
  for (const char* times : {"time", "(t0, time)"})
    for (const char* ties : kTies) {
      ties_ = ties;
      SCOPED_TRACE(std::string(times) + " " + ties);
      expect_relatively_near(evaluated(times), evaluated(times, " notincore"), 1e-11);
    }
}

TEST_F(EventTimesOnThreadsTest, ThreadOptionsLeaveEveryBitAsItIs) {
  for (const char* times : {"time", "(t0, time)"})
    for (const char* ties : kTies) {
      ties_ = ties;
      SCOPED_TRACE(std::string(times) + " " + ties);
      expect_same_bits_under_thread_options(host_.options(), [&] { return evaluated(times); });
    }
}

// The first walk under statements that compare the time goes time after
// time; the second, in chunks, gives its terms to rounding, and the same
// bits under every thread option.
TEST_F(EventTimesOnThreadsTest, RowsKeptByTheFirstWalkAreWalkedInChunksAfterIt) {
  for (const char* times : {"time", "(t0, time)"})
    for (const char* ties : kTies) {
      ties_ = ties;
      SCOPED_TRACE(std::string(times) + " " + ties);
      std::vector<std::vector<double>> blocks;
      evaluated(times, "", kComparison, 2, &blocks);
      ASSERT_EQ(blocks.size(), 2u);
      expect_relatively_near(blocks[1], blocks[0], 1e-11);
      expect_same_bits_under_thread_options(host_.options(), [&] { return evaluated(times, "", kComparison, 2); });
    }
}

// Entry times without statements, read again at every time because the
// work files' room cannot hold them written out per event time: in chunks
// from the first walk, against the walk time after time from the file.
HostStatus report_no_room(double* bytes) {
  *bytes = 0;
  return 0;
}

TEST_F(EventTimesOnThreadsTest, EntryTimesReadAgainAreWalkedInChunks) {
  host_.tables().install<host_service::host_utility_room>(&report_no_room);
  for (const char* ties : kTies) {
    ties_ = ties;
    SCOPED_TRACE(ties);
    expect_relatively_near(evaluated("(t0, time)", "", ""), evaluated("(t0, time)", " notincore", ""), 1e-11);
    expect_same_bits_under_thread_options(host_.options(), [&] { return evaluated("(t0, time)", "", ""); });
  }
}

}  // namespace
