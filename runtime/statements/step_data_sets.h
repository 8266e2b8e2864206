// What the statement parser needs of the data-set layer: opening the data
// sets that statements name, and the variables of the step's DATA= data set
// (for variable lists, ranges such as x1-x5 and prefix lists such as x:).
//
// The data-set layer installs its implementation with set_step_data_sets;
// tests install a double with fixture variables.
#pragma once

#include <string>
#include <vector>

struct DataSetHandle;

namespace rt {

struct DataSetVariable {
  std::string name;
  bool numeric;
};

class StepDataSets {
 public:
  virtual ~StepDataSets() = default;
  // Opens an input data set named in a statement ("lung", "mylib.lung").
  // Returns null, after writing a message, when it cannot be opened.
  virtual DataSetHandle* open_input(const std::string& name) = 0;
  // The variables of an input data set this layer opened, in data-set
  // order (variable number k is element k - 1); null for another handle.
  virtual const std::vector<DataSetVariable>* variables(const DataSetHandle* input) = 0;
  // Records an output data set named in a statement; returns the handle
  // that the statement's option slot holds, or null after a message.
  virtual void* name_output(const std::string& name) = 0;
};

// The layer the parser uses; null when none is installed.
void set_step_data_sets(StepDataSets* layer);
StepDataSets* step_data_sets();

}  // namespace rt
