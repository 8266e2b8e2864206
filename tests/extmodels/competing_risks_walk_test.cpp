// The censoring-weighted likelihood over prepared records: its value at a
// point away from the estimates against the independent computation of
// fine_gray_reference.h, its score and information against central
// differences of its own value, and the same block whether the competing
// parts of a stratum's event times are kept all at once or in blocks from
// checkpoints.
#include <gtest/gtest.h>

#include <vector>

#include "extmodels/competing_risks_walk.h"
#include "likelihood/derivative_block.h"
#include "frontend/ground/event_time_table.h"
#include "extmodels/censoring_survival.h"
#include "support/tolma_program.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/extmodels/fine_gray_reference.h"
#include "tests/fit/central_differences.h"

namespace {

class CompetingRisksWalkTest : public RiskSetFixture {
 protected:
  // Each prepared group gets its competing-risks work, as the step's driver
  // gives it.
  int32_t prepare_competing(const std::string& program, const GroupBody& body) {
    const GroupBody with_work = [&body](ProcedureState& state, int32_t result) {
      body(state, result == 0 ? allocate_competing_risks_work(&state.ledger, &state.settings, &state.design,
                                                              &state.data, &state.fit)
                              : result);
    };
    return prepare(program, with_work, [this](ProcedureState& state) {
      state.settings.risk_set_flag = 1;
      state.inference.event_time_table = &table_;
      install_event_time_hook(&state);
    });
  }

  static double value_at(ProcedureState& state, std::vector<double> beta) {
    compute_competing_risks_loglik(&state, beta.data());
    return state.fit.log_likelihood;
  }

  EventTimeTable table_{};
};

// The first 120 patients of pbc, age and bili, death the cause of
// interest, transplant competing.
TEST_F(CompetingRisksWalkTest, ValueDerivativesAndBlocksAtAPointAwayFromTheEstimates) {
  const Table pbc = read_table(test_data("pbc_cr.csv"));
  std::string csv = "time,status,age,bili\n";
  for (size_t r = 0; r < 120; ++r)
    csv += pbc.text(r, "time") + "," + pbc.text(r, "status") + "," + pbc.text(r, "age") + "," +
           pbc.text(r, "bili") + "\n";
  write_data("trial", csv);
  work_.write("reference.csv", csv);
  const std::vector<double> beta{0.03, 0.2};
  const double expected = fine_gray_log_likelihood(
      read_competing_subjects(work_.file("reference.csv"), "time", "status", 2, {0}, {"age", "bili"}), beta);
  prepare_competing("tolma data=trial; model time*status(0) = age bili / eventcode=2;", [&](ProcedureState& state,
                                                                                              int32_t result) {
    ASSERT_EQ(result, 0);
    EXPECT_NEAR(value_at(state, beta), expected, 1e-10 * std::fabs(expected));
    const std::vector<double> block(state.fit.derivative_block, state.fit.derivative_block + derivative_block_length(2));
    const Loglik f = [&state](const std::vector<double>& b) { return value_at(state, b); };
    const std::vector<double> gradient = numeric_gradient(f, beta);
    const std::vector<double> information = numeric_information(f, beta, 2e-4);
    for (int32_t j = 0; j < 2; ++j)
      EXPECT_NEAR(block[score_row_offset(2) + j], gradient[j], 1e-6 * (1 + std::fabs(gradient[j])));
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(block[k], information[k], 1e-4 * (1 + std::fabs(information[k])));

    // Blocks of 7 event times, each walked again from its checkpoint.
    CompetingRisksWork& work = *state.fit.competing_work;
    const int32_t times = state.data.strata_list->group_count;
    ASSERT_GT(times, 14);
    std::vector<double> checkpoints(static_cast<size_t>((times + 6) / 7 * (work.area_doubles + 2)));
    work.block_times = 7;
    work.checkpoints = checkpoints.data();
    EXPECT_NEAR(value_at(state, beta), expected, 1e-10 * std::fabs(expected));
    for (size_t k = 0; k < 2 * 3 + 2 + 1; ++k)
      EXPECT_NEAR(state.fit.derivative_block[k], block[k], 1e-12 * (1 + std::fabs(block[k]))) << "value " << k;
  });
}

}  // namespace
