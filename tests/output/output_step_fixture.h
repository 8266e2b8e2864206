// Steps through the runtime's parser and the bundled data sets (and the
// library OWN of a test's own data sets): whole
// steps, or the statements and the output set-up alone with the step's
// state open to the test; the output goes to a listing and to CSV files.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "output/message_log.h"
#include "output/output_renderers.h"
#include "output/output_system.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"
#include "frontend/ground/procedure_state.h"

class OutputStepTest : public ModuleHostTest {
 protected:
  OutputStepTest();
  ~OutputStepTest() override;

  // Runs one step's statements; returns its completion code.
  int32_t run(const std::string& program);
  // Processes the statements and sets the output up, then hands the state
  // to `look` while the step's records are alive; returns the step's code.
  int32_t run_setup(const std::string& program, const std::function<void(ProcedureState*)>& look);
  // Processes the statements, sets the output up and, for every BY group,
  // prepares it and prints its data summaries as the step driver does (the
  // fit, which the driver runs next, is left out); returns the step's code.
  int32_t run_summaries(const std::string& program);

  // The names of a table definition's columns (control columns included).
  std::vector<std::string> columns(HostObject* table) const;
  const rt::ColumnBinding* column(HostObject* table, const std::string& name) const;
  std::string label(HostObject* table) const;

  std::vector<rt::MessageRecord> messages(int32_t catalogue, int32_t number) const {
    return const_cast<rt::Host&>(host_).messages().find(catalogue, number);
  }
  bool has_message(int32_t catalogue, int32_t number) const { return !messages(catalogue, number).empty(); }

  std::ostringstream listing_;
  rt::HtmlReportSink* html_ = nullptr;
  ScratchFolder tables_;
  // The folder of the library OWN: data sets a test writes itself.
  ScratchFolder own_;
};
