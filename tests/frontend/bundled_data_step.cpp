/*
 * Gives each test a default subsystem script and the bundled data folder, then runs statement text
 * as one step and lets the test inspect its state.
 */
#include "tests/frontend/bundled_data_step.h"

#include "data/data_set_store.h"
#include "frontend/statements/parse_callbacks.h"
#include "step/statement_processing.h"
#include "statements/parser_services.h"
#include "tests/frontend/subsystem_doubles.h"

BundledDataStepTest::BundledDataStepTest() {
  subsystem_script() = SubsystemScript{};
  host_.data_sets().library().set_work_folder(test_data_path(""));
}

int32_t BundledDataStepTest::run(const std::string& statements,
                                 const std::function<void(ProcedureState&)>& inspect) {
  // Set before the step starts, since the callback gets only the state.
  rt::set_step_source(statements, 1);
  return run_step_on_state([&](ProcedureState& state) {
    prepare_parse_record();
    process_statements(&state);
    if (inspect) inspect(state);
  });
}
