// A whole step through the runtime's own parser and data-set layer: the BY
// statement the host parsed drives the BY-group iteration of the CSV input,
// with the subsystems still to come replaced by their doubles.
#include "frontend/messages.h"
#include "frontend/step_driver.h"
#include "host/host_entries.h"
#include "data_set_store.h"
#include "parser_services.h"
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

}  // namespace
