// The data sets of the running step: the inputs and outputs that statements
// opened by name, the variable lists and output writers made on them, and
// the lookup from the addresses the module hands back to the objects behind
// them (an address the store did not hand out is refused, never followed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/data_library.h"
#include "data_set.h"
#include "data/input_data_set.h"
#include "data/output_data_set.h"
#include "data/variable_binding.h"
#include "data/variable_names.h"

namespace rt {

class DataSetStore {
 public:
  // The routine tables that the handles of inputs and outputs carry.
  DataSetStore(DataSetRoutines* input_routines, DataSetRoutines* output_routines);
  ~DataSetStore();

  DataLibrary& library() { return library_; }
  // The VALIDVARNAME rule that names of inputs are checked against, as the
  // source gives it when a data set is opened (V7 without a source).
  void set_name_rule_source(std::function<NameRule()> source) { name_rule_source_ = std::move(source); }
  NameRule name_rule() const { return name_rule_source_ ? name_rule_source_() : NameRule::kV7; }
  // The threads that read the stretches of an input at once, as the source
  // gives them when a data set is opened (one without a source).
  void set_reader_threads_source(std::function<int()> source) { reader_threads_source_ = std::move(source); }
  // The bytes a data set's values may take in memory before they are read
  // into a work file (0: half of the run's memory).
  void set_data_memory_source(std::function<uint64_t()> source) { data_memory_source_ = std::move(source); }

  // Opens a data set by its one- or two-level name for the step: an input
  // is read whole and checked; an output is resolved (it is written when its
  // writer ends it). Null and a reason when it cannot be opened; null and
  // no reason when the store wrote a numbered message of its own.
  DataSetHandle* open_input(std::string_view name, std::string* error);
  DataSetHandle* open_output(std::string_view name, std::string* error);
  // Makes readable data that the runtime holds (an output data object's rows).
  DataSetHandle* add_input(std::unique_ptr<InputDataSet> input);
  void release_input(const void* handle);

  InputDataSet* input(const void* handle) const;
  OutputTarget* output(const void* handle) const;
  VariableListBinding* list(const void* list) const;
  OutputDataSetWriter* writer(const void* output) const;

  VariableListBinding* begin_list(InputDataSet* input, int capacity);
  OutputDataSetWriter* create_writer(OutputTarget* target, int capacity);

  // Called when an input moves to its next BY group.
  void set_by_group_listener(std::function<void(int64_t number, const std::string& line)> listener) {
    by_group_listener_ = std::move(listener);
  }
  void notify_by_group(InputDataSet& input);
  // The input whose BY group is current (the last one notified), or null.
  InputDataSet* by_group_input() const { return by_group_input_; }

  // Ends the step's data sets: inputs are released; an output whose writing
  // was not ended is discarded (the earlier file stays) and named in the result.
  std::vector<std::string> close_step();

 private:
  DataSetRoutines* input_routines_;
  DataSetRoutines* output_routines_;
  DataLibrary library_;
  std::function<NameRule()> name_rule_source_;
  std::function<int()> reader_threads_source_;
  std::function<uint64_t()> data_memory_source_;
  std::vector<std::unique_ptr<InputDataSet>> inputs_;
  std::vector<std::unique_ptr<OutputTarget>> outputs_;
  std::unordered_map<const void*, InputDataSet*> input_by_handle_;
  std::unordered_map<const void*, OutputTarget*> output_by_handle_;
  std::unordered_map<const void*, VariableListBinding*> lists_;
  std::unordered_map<const void*, OutputDataSetWriter*> writers_;
  std::function<void(int64_t, const std::string&)> by_group_listener_;
  InputDataSet* by_group_input_ = nullptr;
};

}  // namespace rt
