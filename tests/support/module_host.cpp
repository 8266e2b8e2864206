/*
 * Gives each test a host of its own, with the log captured in the fixture. A step on a state
 * publishes it, runs the body and ends it through its ledger, all within one host step.
 */
#include "support/module_host.h"

#include <cstdlib>

#include "data/data_set_store.h"
#include "step/step_state.h"
#include "module_records.h"

extern "C" const ImageInformation* zav_main(HostVector* vector, void* data);

ModuleHostTest::ModuleHostTest() {
  rt::set_log_capture(&log_, false);
  host_.attach_module(&zav_main, nullptr);
}

// log_ is destroyed after this body, so the capture has to drop its address here.
ModuleHostTest::~ModuleHostTest() { rt::set_log_capture(nullptr, true); }

int32_t ModuleHostTest::run_step_on_state(ProcedureState& state, const std::function<void(ProcedureState&)>& body) {
  return run_step([&] {
    // Declared ahead of the body so that the state is still published while end_step_with_state
    // runs.
    const PublishedStepState published(&state);
    body(state);
    end_step_with_state(&state.ledger);
  });
}

int32_t ModuleHostTest::run_step_on_state(const std::function<void(ProcedureState&)>& body) {
  ProcedureState state{};
  return run_step_on_state(state, body);
}

namespace {
double ten_seconds_a_read() {
  // Static, so time carries on between tests in one process; the first read gives 2000000010.
  static double now = 2e9;
  return now += 10;
}
}  // namespace

void ModuleHostTest::move_clock_ten_seconds_a_read() {
  host_.tables().install<host_service::host_current_time>(&ten_seconds_a_read);
}

DataSetHandle* ModuleHostTest::open_work_input(const std::string& name) {
  std::string error;
  DataSetHandle* handle = host_.data_sets().open_input(name, &error);
  EXPECT_NE(handle, nullptr) << error;
  return handle;
}

std::string test_data_path(const std::string& file) {
  const char* dir = std::getenv("TOLMA_TEST_DATA");
  return std::string(dir != nullptr ? dir : "tests/data") + "/" + file;
}
