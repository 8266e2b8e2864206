// Output data sets. The statement parser opens an output data set by name
// (an OutputTarget: a handle whose first routine appends an observation and
// whose fourth ends the data set); host_create_output_data_set makes its
// writer, which defines the variables (new ones bound to fields of the
// caller's row, or copied from an input data set, whose current observation
// then supplies their values) and opens the data set for writing.
//
// The observations are held as values (data/held_output_rows.h) and
// written as CSV lines a block at a time: with more than one thread a
// writing thread makes a block's lines (on as many threads as the run has,
// for the caller waits for it at times) and writes them while the caller
// fills the next block. They go
// to a temporary file beside the target; only the end
// routine renames it over the target, so a step that fails before it never
// leaves half a file and keeps the earlier data set. A write of the file
// that fails (a full disk) is reported at once, naming the data set, its
// folder and the system's reason (at the observation whose block it was
// writing, or at the end); the unfinished file is removed, the step
// ends with an error code, and every later append and the end fail without
// a further word. The data set's label and type go into its attributes file
// (data/data_set_attributes.h), written whole before the data set is put in
// place and put in place right after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "data/data_library.h"
#include "data/data_set_attributes.h"
#include "data/held_output_rows.h"
#include "data_set.h"
#include "data/replacing_file.h"
#include "threads/kept_threads.h"
#include "variable_entry.h"

namespace rt {

class InputDataSet;
class OutputTarget;

class OutputDataSetWriter {
 public:
  OutputDataSetWriter(OutputTarget* target, int capacity);
  ~OutputDataSetWriter();

  OutputDataSet* record() { return &record_; }
  OutputTarget* target() const { return target_; }

  // Each returns the reason when it fails.
  std::string define(const VariableEntry& descriptor, int64_t position, void* field, int32_t* number);
  std::string copy_from(InputDataSet* input, const int32_t* numbers, int32_t count);
  std::string open();
  // Appends one observation; `row` serves the variables bound by position.
  std::string append(const char* row);
  std::string finish();
  void discard();

  bool is_open() const { return open_; }
  // Gives the data set up: says why once, naming it (and what became of an
  // earlier data set), removes the unfinished file and ends the step with
  // an error code; every later append and the end fail without a word.
  // Returns `why`.
  std::string abandon(const std::string& why);
  // The data set was given up; the failure was reported.
  bool write_failed() const { return !failure_.empty(); }
  int64_t observations() const { return observations_; }
  VariableEntry* entry(int number);
  int variable_count() const { return static_cast<int>(variables_.size()); }

 private:
  struct Variable {
    std::string name;
    std::string label;
    VariableType type;
    int length;
    char* field;           // bound address, or null
    int64_t position;      // position in the row when `field` is null
    InputDataSet* input;   // copied variables take the input's current value
    int input_index;
  };
  std::string add(Variable v, int32_t* number);
  std::string remove_attributes_file() const;
  void hold_values(const char* row);
  // Hands the held observations to the writing thread once it has written
  // the block before (or writes them here on one thread); the reason when
  // the block before could not be written.
  std::string write_held();
  // Waits for the writing thread; the reason when its block could not be
  // written.
  std::string end_writing();
  void join_writing();

  OutputDataSet record_{};
  OutputTarget* target_;
  int capacity_;
  std::deque<Variable> variables_;  // a deque: the entries point into its names and labels
  std::deque<VariableEntry> entries_;
  ReplacingFile file_;
  bool open_ = false;
  std::unique_ptr<HeldOutputRows> held_;     // being filled; made when the data set is opened
  std::unique_ptr<HeldOutputRows> written_;  // being written by `writing_`
  KeptThread writing_;
  std::string writing_failure_;  // why the writing thread's block was not written
  std::exception_ptr writing_exception_;  // what the writing thread threw
  int64_t observations_ = 0;
  std::string failure_;  // why the data set was given up
};

class OutputTarget {
 public:
  explicit OutputTarget(DataSetLocation where) : where_(std::move(where)), full_name_(where_.full_name()) {}

  DataSetHandle* handle() { return &handle_; }
  const DataSetLocation& location() const { return where_; }
  // "LIBRARY.MEMBER" (attribute 167).
  const std::string& full_name() const { return full_name_; }
  OutputDataSetWriter* writer() const { return writer_.get(); }
  OutputDataSetWriter* make_writer(int capacity);
  bool finished() const { return finished_; }
  void mark_finished() { finished_ = true; }

  // Its label and type (attributes 22 and 21), written beside it when it
  // ends.
  DataSetAttributes attributes;

 private:
  DataSetHandle handle_{};
  DataSetLocation where_;
  std::string full_name_;
  std::unique_ptr<OutputDataSetWriter> writer_;
  bool finished_ = false;
};

// A character value as a CSV field, quoted when it must be.
std::string csv_field(std::string_view text);
// The same field written from `out` on, which has room for twice the
// text's characters and two more; returns the end of the field.
char* write_csv_field(char* out, std::string_view text);

}  // namespace rt
