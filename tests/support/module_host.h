// A test double of the host built on the runtime: a live rt::Host with the
// module attached in-process, as the module sees it after load time.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "log.h"

class ModuleHostTest : public ::testing::Test {
 protected:
  ModuleHostTest();
  ~ModuleHostTest() override;

  // Runs `body` as one step and returns the step's completion code.
  template <class Body>
  int32_t run_step(Body body) {
    return host_.step().run_step(body);
  }

  rt::Host host_;
  std::vector<std::string> log_;
};

// The folder holding the bundled data sets.
std::string test_data_path(const std::string& file);
