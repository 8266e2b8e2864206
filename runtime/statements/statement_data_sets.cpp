/*
 * Opens the data sets a step names through its store, logs why one failed, and keeps each input's
 * variable list until forget_step.
 */
#include "statements/statement_data_sets.h"

#include "data/data_set_store.h"
#include "host/log.h"

namespace rt {

DataSetHandle* StoreStepDataSets::open_input(const std::string& name) {
  std::string error;
  DataSetHandle* handle = store_.open_input(name, &error);
  // An empty reason: the store wrote its own message.
  if (handle == nullptr && !error.empty()) log_line(LogClass::kError, "%s", error.c_str());
  return handle;
}

const std::vector<DataSetVariable>* StoreStepDataSets::variables(const DataSetHandle* input) {
  const InputDataSet* data = store_.input(input);
  if (data == nullptr) return nullptr;
  // Filled on the first request only; map nodes don't move, so the parser's pointer lasts until
  // forget_step.
  auto [it, added] = variables_.try_emplace(input);
  if (added) {
    for (const DataVariable& v : data->table().variables)
      it->second.push_back({v.name, v.type == kVariableNumeric});
  }
  return &it->second;
}

void* StoreStepDataSets::name_output(const std::string& name) {
  std::string error;
  DataSetHandle* handle = store_.open_output(name, &error);
  // This gives the reason; on null the parser adds its own error with line and column.
  if (handle == nullptr) log_line(LogClass::kError, "%s", error.c_str());
  return handle;
}

}  // namespace rt
