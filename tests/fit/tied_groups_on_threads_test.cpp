// The tied groups of the EXACT likelihood are integrated side by side on
// the fit's threads in batches, each into terms of its own added in group
// order, and large DISCRETE strata held in memory are walked in chunks on
// them. Over more groups than one batch holds and strata of several
// chunks, in two strata with FREQ and OFFSET:
//   EXACT     the log likelihood is the inclusion-exclusion definition of
//             every group (tie_reference.h; the quadrature's tolerance
//             before the fit, 1e-6 relative per group, bounds the
//             agreement: 1e-6 relative, where a group lost or taken twice
//             would cost a unit or more);
//   DISCRETE  the log likelihood, score and information are those of the
//             record-by-record walk over the strata read from the file
//             (NOTINCORE), to 1e-11 relative;
// and both are the same bits whatever THREADS and CPUCOUNT= say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "likelihood/newton_evaluators.h"
#include "host/system_options.h"
#include "likelihood/derivative_block.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/relative_comparison.h"
#include "tests/fit/thread_option_runs.h"
#include "tests/fit/tie_reference.h"

namespace {

const std::vector<double> kBeta = {0.4, -0.3};

// `count` observations in two strata at up to 1,100 times each: a few
// events a time, every 293rd observation at one of five times that gather
// more, some FREQ 2 and OFFSET. 2,400 make more groups than one EXACT
// batch holds, and groups small enough for inclusion and exclusion in
// doubles; 6,000 make DISCRETE strata of several chunks.
constexpr int32_t kExactObservations = 2400;
constexpr int32_t kDiscreteObservations = 6000;

std::vector<Observation> many_groups(int32_t count) {
  std::vector<Observation> data;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t stratum = i % 2 + 1;
    const double time = (i % 293 == 0) ? 97.0 * (1 + (i / 293) % 5) : 1.0 + (i * 7919) % 1100;
    data.push_back({time, i % 4 != 0, {((i * 37) % 101) / 25.0 - 2, ((i * 53) % 17) / 4.0 - 2}, 1 + (i % 9 == 0),
                    (i % 5) / 10.0, stratum});
  }
  return data;
}

class TiedGroupsOnThreadsTest : public RiskSetFixture {
 protected:
  // The log likelihood and the derivative block at kBeta.
  std::vector<double> evaluated(const std::string& ties, const std::string& proc_options = "") {
    write_data("groups", to_csv(many_groups(ties == "exact" ? kExactObservations : kDiscreteObservations)));
    std::vector<double> block;
    const int32_t code = prepare(
        "tolma data=groups noprint" + proc_options + "; model time*status(0) = x1 x2 / ties=" + ties +
            " offset=off; strata grp; freq f;",
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          EXPECT_EQ(state.data.block_in_memory, proc_options.empty() ? 1 : 0);
          std::vector<double> beta = kBeta;
          (ties == "exact" ? &evaluate_exact_newton : &evaluate_discrete_newton)(&state, beta.data());
          block.push_back(state.fit.log_likelihood);
          block.insert(block.end(), state.fit.derivative_block,
                       state.fit.derivative_block + score_row_offset(state.data.param_count) + state.data.param_count);
        });
    EXPECT_EQ(code, 0);
    return block;
  }

};

TEST_F(TiedGroupsOnThreadsTest, ExactGroupsIntegratedSideBySideAreTheDefinition) {
  const double want = exact_loglik(many_groups(kExactObservations), kBeta);
  EXPECT_NEAR(evaluated("exact").at(0), want, 1e-6 * std::fabs(want));
}

TEST_F(TiedGroupsOnThreadsTest, DiscreteStrataWalkedInChunksAreTheRecordByRecordWalk) {
  expect_relatively_near(evaluated("discrete"), evaluated("discrete", " notincore"), 1e-11);
}

TEST_F(TiedGroupsOnThreadsTest, ThreadOptionsLeaveEveryBitAsItIs) {
  for (const char* ties : {"exact", "discrete"}) {
    SCOPED_TRACE(ties);
    expect_same_bits_under_thread_options(host_.options(), [&] { return evaluated(ties); });
  }
}

}  // namespace
