// The data-set layer as the statement parser sees it: data sets named in
// statements are opened through the step's data-set store, and the
// variables of the DATA= data set come from its table.
#pragma once

#include <map>
#include <vector>

#include "statements/step_data_sets.h"

namespace rt {

class DataSetStore;

class StoreStepDataSets : public StepDataSets {
 public:
  explicit StoreStepDataSets(DataSetStore& store) : store_(store) {}

  DataSetHandle* open_input(const std::string& name) override;
  const std::vector<DataSetVariable>* variables(const DataSetHandle* input) override;
  void* name_output(const std::string& name) override;
  // The step's handles end with it: forget their variable lists.
  void forget_step() { variables_.clear(); }

 private:
  DataSetStore& store_;
  std::map<const DataSetHandle*, std::vector<DataSetVariable>> variables_;
};

}  // namespace rt
