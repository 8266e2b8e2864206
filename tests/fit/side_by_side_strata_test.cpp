// Many small strata held in memory are walked side by side on the fit's
// threads, each into terms of its own added in stratum order. The log
// likelihood, score and information must be those of the definition, every
// event time's risk set summed on its own (risk_set_reference.h, 1e-10
// relative), and be the same bits whatever THREADS and CPUCOUNT= say. 70
// strata: more than one run holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "likelihood/side_by_side_strata.h"
#include "likelihood/newton_evaluators.h"
#include "host/system_options.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/risk_set_reference.h"
#include "tests/fit/relative_comparison.h"
#include "tests/fit/thread_option_runs.h"

namespace {

constexpr int32_t kStrata = kMostStrataSideBySide + 6;
constexpr int32_t kRecordsPerStratum = 40;
const std::vector<double> kBeta = {0.3, -0.2, 0.8};

// Ties (about four records per time), FREQ, WEIGHT and OFFSET, and strata
// of different risk: x3 shifts with the stratum.
std::vector<CountingRecord> generated_records() {
  std::vector<CountingRecord> records;
  for (int32_t i = 0; i < kStrata * kRecordsPerStratum; ++i) {
    const int32_t stratum = i % kStrata;
    records.push_back({-1, 1.0 + (i * 7919) % 10, i % 3 != 0,
                       {((i * 37) % 101) / 25.0 - 2, ((i * 53) % 17) / 4.0 - 2, stratum / 10.0 + ((i * 71) % 23) / 8.0},
                       1.0 + i % 3, 0.5 + (i % 5) / 4.0, (i % 7) / 10.0, stratum});
  }
  return records;
}

std::string generated_csv(const std::vector<CountingRecord>& records) {
  std::ostringstream out;
  out.precision(17);
  out << "time,status,x1,x2,x3,f,w,off,grp\n";
  for (const CountingRecord& r : records)
    out << r.stop << ',' << r.event << ',' << r.x[0] << ',' << r.x[1] << ',' << r.x[2] << ',' << r.freq << ','
        << r.weight << ',' << r.offset << ',' << r.stratum << '\n';
  return out.str();
}

class SideBySideStrataTest : public RiskSetFixture {
 protected:
  // The log likelihood and the derivative block at kBeta.
  std::vector<double> evaluated(const char* ties) {
    write_data("many", generated_csv(generated_records()));
    std::vector<double> block;
    const int32_t code = prepare(std::string("tolma data=many noprint; model time*status(0) = x1 x2 x3 / ties=") + ties +
                " offset=off; strata grp; freq f; weight w;",
            [&](ProcedureState& state, int32_t result) {
              ASSERT_EQ(result, 0);
              ASSERT_EQ(state.data.block_in_memory, 1);
              std::vector<double> beta = kBeta;
              (std::string(ties) == "efron" ? &evaluate_efron_newton : &evaluate_breslow_newton)(&state, beta.data());
              block.push_back(state.fit.log_likelihood);
              block.insert(block.end(), state.fit.derivative_block,
                           state.fit.derivative_block + score_row_offset(state.data.param_count) + state.data.param_count);
            });
    EXPECT_EQ(code, 0) << ties;
    return block;
  }

};

TEST_F(SideBySideStrataTest, StrataSideBySideAreTheDefinition) {
  for (const char* ties : {"breslow", "efron"}) {
    SCOPED_TRACE(ties);
    const DirectBlock direct = direct_block(generated_records(), kBeta, std::string(ties) == "efron");
    std::vector<double> want{direct.loglik};
    want.insert(want.end(), direct.information.begin(), direct.information.end());
    want.insert(want.end(), direct.score.begin(), direct.score.end());
    expect_relatively_near(evaluated(ties), want, 1e-10);
  }
}

TEST_F(SideBySideStrataTest, ThreadOptionsLeaveEveryBitAsItIs) {
  for (const char* ties : {"breslow", "efron"}) {
    SCOPED_TRACE(ties);
    expect_same_bits_under_thread_options(host_.options(), [&] { return evaluated(ties); });
  }
}

}  // namespace
