// A test double of the host built on the runtime: a live rt::Host with the
// module attached in-process, as the module sees it after load time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/ground/procedure_state.h"
#include "host/host.h"
#include "host/log.h"

class ModuleHostTest : public ::testing::Test {
 protected:
  ModuleHostTest();
  ~ModuleHostTest() override;

  // Runs `body` as one step and returns the step's completion code.
  template <class Body>
  int32_t run_step(Body body) {
    return host_.step().run_step(body);
  }

  // Runs one step on `state`, published in the step context as the step
  // driver publishes its own, and ends it as the driver does: with the
  // state's completion code, the termination handler running while the state
  // is live. `body` fills and inspects the state; a body that ends the step
  // itself ends it there. Returns the step's completion code.
  int32_t run_step_on_state(ProcedureState& state, const std::function<void(ProcedureState&)>& body);
  // The same on a fresh, all-zero state that lives as long as the step.
  int32_t run_step_on_state(const std::function<void(ProcedureState&)>& body);

  // Makes the host's clock move ten seconds at every read: each look that
  // long work takes for a progress note then finds one due.
  void move_clock_ten_seconds_a_read();

  // Opens the WORK data set `name` for input; null, the test failed with
  // the host's reason, when the host refuses it.
  DataSetHandle* open_work_input(const std::string& name);

  rt::Host host_;
  std::vector<std::string> log_;
};

// The folder holding the bundled data sets.
std::string test_data_path(const std::string& file);
