// A live runtime host with the module attached, plus what the front end
// needs that the runtime does not give yet: in-memory input data sets with
// BY groups (the data-set services and the parser's data-set layer) and an
// output root whose manager answers the graphics query. Programs run
// through the host's parser and the module's statement processing.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "data_set.h"
#include "frontend/ground/procedure_state.h"
#include "output/message_log.h"
#include "support/module_host.h"
#include "tests/frontend/subsystem_doubles.h"
#include "variable_entry.h"

struct FakeVariable {
  std::string name;
  bool numeric = true;
  int32_t length = 8;
  int16_t formatted_width = 12;
  bool formatted = false;
};

struct FakeDataSet {
  DataSetHandle handle{};
  std::string name;
  std::vector<std::string> names;
  std::vector<VariableEntry> entries;
  int by_groups = 1;
  int group_cursor = 0;
};

class StepTestHost : public ModuleHostTest {
 protected:
  StepTestHost();
  ~StepTestHost() override;

  // Adds an input data set; a one-level name in a statement finds it.
  FakeDataSet& add_data_set(const std::string& name, const std::vector<FakeVariable>& variables, int by_groups = 1);

  // Runs the statements of a step (from "tolma" to the last ";") through
  // statement processing; when processing returns, `inspect` sees the state
  // while the step's records are alive. Returns the step's code.
  int32_t run_statements(const std::string& program, const std::function<void(ProcedureState&)>& inspect = {});

  // Runs the statements as a whole step of the procedure.
  int32_t run_procedure(const std::string& program);

  std::vector<rt::MessageRecord> messages(int32_t catalogue, int32_t number) const;
  bool has_message(int32_t catalogue, int32_t number) const { return !messages(catalogue, number).empty(); }

  std::deque<FakeDataSet> data_sets_;

 public:
  // What the output manager answers when asked whether graphics are on.
  static bool graphics_on;
  // Labels of the data objects registered with the output manager.
  static std::vector<std::string> registered_objects;
};

// The usual fixture: time, status, age, sex, w, grp (character), edu (a
// numeric variable with a format 10 wide), _TYPE_ in "typed".
std::vector<FakeVariable> trial_variables();
