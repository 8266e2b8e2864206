// A whole step through the runtime's own parser and data-set layer: the BY
// statement the host parsed drives the BY-group iteration of the CSV input,
// with the subsystems still to come replaced by their doubles.
#include "frontend/ground/messages.h"
#include "step/step_driver.h"
#include "host/host_entries.h"
#include "data/data_set_store.h"
#include "output/message_log.h"
#include "statements/parser_services.h"
#include "support/module_host.h"
#include "tests/frontend/subsystem_doubles.h"

namespace {

class RealDataStepTest : public ModuleHostTest {
 protected:
  RealDataStepTest() {
    subsystem_script() = SubsystemScript{};
    host_.data_sets().library().set_work_folder(test_data_path(""));
  }
  int32_t run(const std::string& program) {
    rt::set_step_source(program, 1);
    return run_step([] { run_procedure_step(); });
  }
};

TEST_F(RealDataStepTest, EachBYGroupOfTheInputRunsOnce) {
  EXPECT_EQ(run("tolma data=trial_by_center; by center; model days*event(0) = dose;"), 0);
  EXPECT_EQ(subsystem_script().count("setup_output"), 1);
  EXPECT_EQ(subsystem_script().count("prepare_by_group"), 3);  // centers A, B and C
  EXPECT_EQ(subsystem_script().count("fit_and_select"), 3);
  EXPECT_TRUE(subsystem_script().called("prepare_by_group@3"));
  EXPECT_FALSE(subsystem_script().called("prepare_by_group@4"));
}

TEST_F(RealDataStepTest, WithoutBYTheWholeInputIsOneGroup) {
  EXPECT_EQ(run("tolma data=lung; model time*status(1) = age sex;"), 0);
  EXPECT_EQ(subsystem_script().count("prepare_by_group"), 1);
}

// A message written while a statement is parsed or processed names that
// statement's line; one about the step as a whole names none.
TEST_F(RealDataStepTest, MessagesAboutAStatementNameItsLine) {
  struct Case {
    const char* step;
    int32_t message;
    int line;
  } cases[] = {
      {"tolma data=lung covout;\n model time*status(1) = age;", kMessageCovoutWithoutOutest, 1},
      {"tolma data=lung;\n model time*status(1) = age;\n\n hazardratio age / units=0;", kMessageUnitsNotPositive, 4},
      {"tolma data=lung;\n model time*status(1) = age;\n class sex;", kMessageClassAfterModel, 3},
      {"tolma data=lung;\n class sex;", kMessageNoModelStatement, 0},
  };
  for (const Case& c : cases) {
    host_.messages().clear();
    log_.clear();
    run(c.step);
    const std::vector<rt::MessageRecord> written = host_.messages().find(kCatalogueProcedure, c.message);
    ASSERT_EQ(written.size(), 1u) << c.step;
    EXPECT_EQ(written[0].line, c.line) << c.step;
    bool logged = false;
    for (const std::string& line : log_)
      logged |= line.find((c.line > 0 ? "Line " + std::to_string(c.line) + ": " : ": ") + written[0].text) !=
                std::string::npos;
    EXPECT_TRUE(logged) << c.step;
  }
}

}  // namespace
