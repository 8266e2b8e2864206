// A large stratum of per-event risk sets held in memory is walked under
// EFRON in chunks of event times on the fit's threads. With a covariate
// that programming statements compute from the time (in arithmetic, so
// that the risk sets are laid out per event time), in two strata of
// several chunks each with FREQ, for one time variable and for entry
// times:
//   the log likelihood, score and information are those of the walk time
//   after time over the strata read from the file (NOTINCORE), to 1e-11
//   relative (a time lost or taken twice would move them by far more);
//   and they are the same bits whatever THREADS and CPUCOUNT= say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "likelihood/newton_evaluators.h"
#include "host/system_options.h"
#include "likelihood/derivative_block.h"
#include "likelihood/efron_event_time_chunks.h"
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
  // The log likelihood and the derivative block at kBeta.
  std::vector<double> evaluated(const std::string& times, const std::string& proc_options = "") {
    write_data("waits", waiting_data());
    std::vector<double> block;
    const int32_t code = prepare(
        "tolma data=waits noprint" + proc_options + "; model " + times +
            "*status(0) = plant x1 x2 / ties=efron; strata grp; freq f;"
            " if w = . or time - w <= 0 then plant = 0; else plant = 1;",
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          ASSERT_EQ(state.settings.program_reads_time, 1);
          EXPECT_EQ(state.data.block_in_memory, proc_options.empty() ? 1 : 0);
          for (const StratumNode* node : strata(state))
            EXPECT_GE(node->expanded_record_count, kChunkedEventTimeRecords);
          std::vector<double> beta = kBeta;
          evaluate_efron_newton_td(&state, beta.data());
          block.push_back(state.fit.log_likelihood);
          block.insert(block.end(), state.fit.derivative_block,
                       state.fit.derivative_block + score_row_offset(state.data.param_count) + state.data.param_count);
        },
        // What the output set-up decides for statements that read the
        // time: their covariates written out per event time.
        [](ProcedureState& state) { state.settings.has_program_statements = 3; });
    EXPECT_EQ(code, 0);
    return block;
  }
};

TEST_F(EventTimesOnThreadsTest, TimesWalkedInChunksAreTheWalkTimeAfterTime) {
  for (const char* times : {"time", "(t0, time)"}) {
    SCOPED_TRACE(times);
    expect_relatively_near(evaluated(times), evaluated(times, " notincore"), 1e-11);
  }
}

TEST_F(EventTimesOnThreadsTest, ThreadOptionsLeaveEveryBitAsItIs) {
  for (const char* times : {"time", "(t0, time)"}) {
    SCOPED_TRACE(times);
    expect_same_bits_under_thread_options(host_.options(), [&] { return evaluated(times); });
  }
}

}  // namespace
