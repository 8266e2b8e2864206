// Programming statements in a step on the bundled data: the host compiles
// them against the input data set, the module binds the model to their
// symbols (bind_program_variables), and a run through the table-148
// entries computes the covariates for an observation, as the data
// preparation will do; program errors, the discard and the step's notes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "design/description/design_model.h"
#include "frontend/ground/messages.h"
#include "host/host_entries.h"
#include "output/message_log.h"
#include "missing_values.h"
#include "program_symbols.h"
#include "tests/frontend/bundled_data_step.h"

namespace {

class ProgramStatementsTest : public BundledDataStepTest {
 protected:
  bool logged(const std::string& words) const {
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) { return l.find(words) != std::string::npos; });
  }
  bool has_message(int32_t number) const {
    return !const_cast<rt::Host&>(host_).messages().find(kCatalogueProcedure, number).empty();
  }
};

// The index of a continuous model variable of the design by name.
int32_t model_variable(const ProcedureState& s, const char* name) {
  const DesignModel* d = s.design.model_design;
  for (int32_t j = 0; j < d->continuous_count; ++j) {
    const VariableEntry* v = d->continuous[j].variable;
    if (v != nullptr && std::string(v->name, static_cast<size_t>(v->name_length)) == name) return j;
  }
  ADD_FAILURE() << "no model variable " << name;
  return 0;
}

TEST_F(ProgramStatementsTest, TheModelReadsTheCovariatesTheStatementsComputeForEachObservation) {
  const std::string step =
      "tolma data=lung;\n"
      "  if age > 60 then old = 1; else old = 0;\n"
      "  agec = age / 10;\n"
      "  lt = log(time);\n"
      "  model time*status(1) = old agec sex;\n";
  EXPECT_EQ(run(step, [](ProcedureState& s) {
              EXPECT_EQ(s.settings.has_program_statements, 1);
              // The statements read the time (through lt), so the covariates depend on it.
              EXPECT_EQ(s.settings.program_reads_time, 1);
              ASSERT_NE(s.data.time_value_address, nullptr);
              // Inputs: age for the statements, then sex for the model.
              ASSERT_EQ(s.data.program_numeric_count, 2);
              EXPECT_EQ(s.data.program_char_count, 0);
              EXPECT_EQ(s.data.program_var_numbers[0], 4);  // age
              EXPECT_EQ(s.data.program_var_numbers[1], 5);  // sex
              ASSERT_NE(s.data.data_value_block, nullptr);
              EXPECT_EQ(s.data.data_value_block->count, 1);
              EXPECT_EQ(s.data.program_numeric_addresses[1], &s.data.data_value_block->values[0]);

              // One observation, as the data preparation hands it over.
              ASSERT_EQ(host_program_request_94(0, &s.settings.program_workspace, nullptr, 0), 0);
              *s.data.program_numeric_addresses[0] = 70;
              *s.data.program_numeric_addresses[1] = 2;
              *s.data.time_value_address = 100;
              ASSERT_EQ(host_run_program(&s.settings.program_workspace), 0);
              EXPECT_EQ(*s.data.model_value_addresses[model_variable(s, "old")], 1);
              EXPECT_DOUBLE_EQ(*s.data.model_value_addresses[model_variable(s, "agec")], 7);
              EXPECT_EQ(*s.data.model_value_addresses[model_variable(s, "sex")], 2);
              *s.data.program_numeric_addresses[0] = 55;
              ASSERT_EQ(host_run_program(&s.settings.program_workspace), 0);
              EXPECT_EQ(*s.data.model_value_addresses[model_variable(s, "old")], 0);

              const auto* lt = static_cast<const ProgramSymbol*>(host_find_program_symbol("LT", 2, &s.settings.program_workspace));
              ASSERT_NE(lt, nullptr);
              EXPECT_EQ(lt->flags, kProgramSymbolAssigned);
              EXPECT_DOUBLE_EQ(*static_cast<double*>(lt->value), std::log(100.0));
              EXPECT_EQ(host_find_program_symbol("status", 6, &s.settings.program_workspace), nullptr);
            }),
            0);
}

TEST_F(ProgramStatementsTest, CharacterInputsAreListedAfterTheNumericOnes) {
  EXPECT_EQ(run("tolma data=veteran; if celltype = 'squamous' then sq = 1; else sq = 0;"
                " model time*status(0) = sq karno;",
                [](ProcedureState& s) {
                  EXPECT_EQ(s.settings.program_reads_time, 0);
                  ASSERT_EQ(s.data.program_numeric_count, 1);  // karno, read for the model
                  ASSERT_EQ(s.data.program_char_count, 1);
                  EXPECT_EQ(s.data.program_var_numbers[1], 2);  // celltype
                  const int16_t length = s.data.program_char_lengths[0];
                  EXPECT_GE(length, 8);
                  EXPECT_EQ(s.data.program_char_words, (length + 7) / 8);
                  std::memset(s.data.program_char_addresses[0], ' ', static_cast<size_t>(length));
                  std::memcpy(s.data.program_char_addresses[0], "squamous", 8);
                  ASSERT_EQ(host_run_program(&s.settings.program_workspace), 0);
                  EXPECT_EQ(*s.data.model_value_addresses[model_variable(s, "sq")], 1);
                }),
            0);
}

TEST_F(ProgramStatementsTest, AFailedRunIsReportedAndTheDiscardedWorkspaceRunsAgain) {
  const std::string step =
      "tolma data=lung; array v{2} v1 v2; do i = 1 to 2; v{i} = (ph_ecog = i); end;\n"
      "k = ph_ecog; w = v{k}; r = 1 / (k - k);\n"
      "model time*status(1) = v1 v2;";
  EXPECT_EQ(run(step, [](ProcedureState& s) {
              ASSERT_EQ(s.data.program_numeric_count, 1);  // ph_ecog
              *s.data.program_numeric_addresses[0] = 3;
              const HostStatus failed = host_run_program(&s.settings.program_workspace);
              EXPECT_LT(failed, 0);
              EXPECT_EQ(host_report_program_error(failed), 0);
              EXPECT_EQ(host_discard_program(&s.settings.program_workspace), 0);
              EXPECT_TRUE(is_missing(*s.data.program_numeric_addresses[0]));
              // A failure the caller does not report is counted for the step's note.
              *s.data.program_numeric_addresses[0] = 4;
              EXPECT_EQ(host_run_program(&s.settings.program_workspace), failed);
              *s.data.program_numeric_addresses[0] = 1;
              EXPECT_EQ(host_run_program(&s.settings.program_workspace), 0);
              EXPECT_EQ(*s.data.model_value_addresses[model_variable(s, "v1")], 1);
              EXPECT_EQ(*s.data.model_value_addresses[model_variable(s, "v2")], 0);
            }),
            0);
  EXPECT_TRUE(logged("WARNING: Array subscript out of range at line 2, column 18."));
  // The step's note on the division, written when the step ended: the
  // failed run stopped before it, the second one reached it.
  EXPECT_TRUE(logged("NOTE: Division by zero gave missing values. Each place is given by (number of times) at "
                     "(line):(column): 1 at 2:30."));
  EXPECT_TRUE(logged("NOTE: The programming statements failed 2 times in this step; 1 of the failures were written out."));
}

TEST_F(ProgramStatementsTest, ProgramsThatCannotBeCompiledOrBoundEndTheStep) {
  struct Case {
    const char* step;
    int32_t code;
    const char* logged;   // part of a log line
    int32_t message;      // a message of the procedure, or 0
  };
  const Case cases[] = {
      {"tolma data=lung; if age > 60 then old = 1; else old = ; model time*status(1) = old;", kCodeSetupFailure,
       "ERROR: Line 1, column 54: a value is expected here", 0},
      // Named with the line of the MODEL statement.
      {"tolma data=lung;\n old = 1;\n model time*status(1) = old zz;", kCodeSetupFailure,
       "ERROR: Line 3: Variable zz is not in", kMessageVariableNotInData},
      // Named with the line of the ARRAY statement that defines it, not of
      // one whose array's name only begins like it.
      {"tolma data=lung;\n array freqs{2} g1 g2;\n g1 = 1;\n ARRAY  Freq{2} f1 f2; f1 = 1;\n"
       " model time*status(1) = age;",
       kCodeUnsupported, "ERROR: Line 4: The programming statements may not define an array named Freq.",
       kMessageProgramArrayName},
      // An unknown name is a note; the step goes on.
      {"tolma data=lung; old = agex * 2; model time*status(1) = old;", 0,
       "NOTE: Line 1, column 24: variable agex is not in the input data set", 0},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(run(c.step), c.code) << c.step;
    EXPECT_TRUE(logged(c.logged)) << c.step;
    EXPECT_TRUE(c.message == 0 || has_message(c.message)) << c.step;
  }
}

// The times, the censoring variable, FREQ, WEIGHT, OFFSET=, the CLASS and
// the STRATA variables are read from the data set whatever the statements
// assign to them: each such variable assigned gets a note naming its role;
// a covariate assigned is read from the statements, without a note.
TEST_F(ProgramStatementsTest, AssignmentsToVariablesReadFromTheDataSetAreNoted) {
  const std::string step =
      "tolma data=lung; class ph_ecog; freq inst; strata sex;\n"
      "  time = time + 1; status = 2; ph_ecog = 0; inst = 1; sex = 2; pat_karno = 0; age = age / 10;\n"
      "  model time*status(1) = age ph_ecog / offset=pat_karno;\n";
  EXPECT_EQ(run(step), 0);
  const auto notes = host_.messages().find(kCatalogueProcedure, kMessageAssignedDataSetRole);
  std::vector<std::string> noted;
  for (const auto& m : notes)
    noted.push_back(std::get<std::string>(m.arguments[0]) + " " + std::get<std::string>(m.arguments[1]));
  EXPECT_THAT(noted, ::testing::ElementsAre("time variable time", "censoring variable status", "CLASS variable ph_ecog",
                                            "FREQ variable inst", "STRATA variable sex", "OFFSET= variable pat_karno"));
}

}  // namespace
