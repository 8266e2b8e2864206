// A test host that turns a tiny data set and a PROC TOLMA step into the
// risk-set records of its BY groups, for the tests of the data preparation
// and of every pass that reads the records (the evaluators, the residual
// and baseline passes).
//
// Use:
//   class MyTest : public RiskSetFixture {};
//   TEST_F(MyTest, Something) {
//     write_data("trial", "time,status,x\n5,1,1\n3,0,2\n");
//     prepare("tolma data=trial; model time*status(0) = x;",
//             [&](ProcedureState& state, int32_t result) {
//               ASSERT_EQ(result, 0);
//               // state.strata_list, stratum_records(state, node), ...
//               // or call an evaluator on the group: evaluate_breslow_newton(&state, beta);
//             });
//   }
//
// The step runs as the driver runs it, up to the data preparation: the
// statements are processed, the observation record is laid out and bound,
// the group's utility files are opened, and for each BY group the group pool
// is made and prepare_by_group runs; `body` then sees the state while the
// group's records and pool are alive. The data set is a CSV text in the
// step's WORK folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dataprep/risk_set_records.h"
#include "frontend/ground/procedure_state.h"
#include "output/message_log.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"

class RiskSetFixture : public ModuleHostTest {
 protected:
  RiskSetFixture();

  // Writes NAME.csv into the step's WORK folder.
  void write_data(const std::string& name, const std::string& csv);

  // Runs the statements (from "tolma" to the last ";") and calls `body` once
  // per BY group with the state and prepare_by_group's result. Returns the
  // step's completion code; a step that ends before its first group fails
  // the test unless `expect_groups_` is cleared.
  // `setup`, when given, runs once after the statements are processed and
  // before the observation record is laid out (to stand in for what the
  // statements cannot set yet).
  using GroupBody = std::function<void(ProcedureState& state, int32_t result)>;
  using StepSetup = std::function<void(ProcedureState& state)>;
  int32_t prepare(const std::string& program, const GroupBody& body, const StepSetup& setup = {});

  // The records of one stratum as a reader streams them, each row of the
  // layout in force; its tied-group entries; the group's ATRISK rows.
  static std::vector<std::vector<double>> stratum_records(ProcedureState& state, const StratumNode* node);
  static std::vector<TiedGroupEntry> stratum_entries(ProcedureState& state, const StratumNode* node);
  static std::vector<AtRiskRow> at_risk_rows(ProcedureState& state);
  // The strata of the group in list order.
  static std::vector<StratumNode*> strata(const ProcedureState& state);

  // The numbered messages written during the run.
  std::vector<rt::MessageRecord> messages(int32_t catalogue, int32_t number) const;

  ScratchFolder work_;
  // Whether `prepare` expects the step to reach a BY group.
  bool expect_groups_ = true;
};
