// Steps of statements on the bundled data sets, through the host's parser,
// the design library and the module's statement processing, with the
// subsystems still to come as doubles.
#pragma once

#include <functional>
#include <string>

#include "frontend/ground/procedure_state.h"
#include "support/module_host.h"

class BundledDataStepTest : public ModuleHostTest {
 protected:
  BundledDataStepTest();

  // Runs a step's statements (the text after PROC) through statement
  // processing; `inspect` sees the state before the step ends.
  int32_t run(const std::string& statements, const std::function<void(ProcedureState&)>& inspect = {});
};
