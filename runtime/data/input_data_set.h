// An input data set as the module reads it: its handle, its variables' host
// entries, the reading position within the current BY group, the value
// bindings of its variable lists, and its place among BY groups.
//
// Without BY iteration every read walks the whole data set. Read mode 70
// rewinds and starts BY iteration: each host_next_by_group call then takes
// the next group (the input must be sorted by the BY variables: the first
// call checks the whole order and refuses a data set out of it) and reads
// deliver that group's observations only (ascending in each BY variable, or
// descending in one the BY statement marks DESCENDING); read mode 66
// restarts the current group and read mode 67 moves to one of its
// observations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/column_summaries.h"
#include "data/data_library.h"
#include "data/data_set_attributes.h"
#include "data_set.h"
#include "data/data_table.h"
#include "variable_entry.h"

namespace rt {

class PageRecipient;
class VariableListBinding;

class InputDataSet {
 public:
  InputDataSet(DataSetLocation where, DataTable table);
  ~InputDataSet();
  InputDataSet(const InputDataSet&) = delete;
  InputDataSet& operator=(const InputDataSet&) = delete;

  DataSetHandle* handle() { return &handle_; }
  const DataSetLocation& location() const { return where_; }
  const std::string& full_name() const { return full_name_; }
  const DataTable& table() const { return table_; }

  // The variables' names in data-set order (for variable ranges and prefix
  // lists such as x1-x5 and x:).
  std::vector<std::string> variable_names() const;
  // The host entry of the variable of 1-based number `number`, or null.
  // The number kObservationNumberVariable stands for the observation number
  // (1, 2, ... in the order of the data set), which the host binds for the
  // programming statements; it is no variable of the data set.
  VariableEntry* entry(int number);
  static constexpr int kObservationNumberVariable = 1 << 30;  // far past any data set's variables
  int observation_number_variable() const { return kObservationNumberVariable; }
  // Each observation's number, as a column of doubles.
  const std::vector<double>& observation_numbers();

  // The label and type read with the data set (data/data_set_attributes.h).
  void set_attributes(DataSetAttributes attributes);
  const DataSetAttributes& attributes() const { return attributes_; }
  // The type as attribute 21 gives it: 8 characters, blank-padded.
  const char* type_field() const { return type_field_.c_str(); }

  // Sets the BY variables (names, case ignored) and which of them the data
  // set is sorted by in descending order (none when `descending` is empty);
  // the reason when one is missing.
  std::string set_by_variables(const std::vector<std::string>& names, const std::vector<bool>& descending = {});
  const std::vector<int>& by_variables() const { return by_; }
  // Declares a format for a variable; the reason when it does not fit the variable.
  std::string set_format(const std::string& variable, const ValueFormat& format);
  // Gives a variable a label; the reason when the variable is not there.
  std::string set_label(const std::string& variable, const std::string& label);

  // Reading. `next_observation` moves to the next observation of the
  // current group and copies it into every address binding; at the end it
  // clears the current observation and returns false.
  bool next_observation();
  void restart_group();
  // Makes observation `number` (from 1) of the current group the next one
  // read; false, and nothing changed, when the group has no such
  // observation.
  bool position_in_group(int64_t number);
  void start_by_iteration();
  enum class GroupStep { kGroup, kNoMore, kUnsorted };
  GroupStep next_by_group(std::string* unsorted_message);
  int64_t group_number() const { return group_number_; }
  // "name=value ..." of the current BY group; empty without BY variables.
  std::string by_group_line() const;
  // The data set was read from its file for the running step alone, which
  // may then hand its memory back as it reads it for the last time.
  void set_read_for_step() { read_for_step_ = true; }
  // The step reads the data set for the last time from here on: the
  // memory of the numeric columns behind the read goes back to the system
  // in bands as the read passes them. True when it does; false, and
  // nothing changed, for a data set the step does not own (kept by the
  // runtime, or its values in a work file) or one read by BY groups: the
  // call is advice then.
  bool begin_last_read();
  // The last read has begun: the reading is never started over.
  bool in_last_read() const { return last_read_; }
  // The observation's values may have been handed back (they would read
  // as zeros).
  bool observation_released(int64_t observation) const { return observation >= 0 && observation < released_before_; }
  // Whether a read from the start delivers every observation of the table,
  // in order, from values held in memory: no BY variables order the reads
  // into groups, no group narrows them (a secondary data set positioned at
  // a BY group), the values are not in a work file and the step's last
  // read, which hands them back behind it, has not begun.
  bool reads_whole_table() const;
  // Whether observations [first, first + count) (0-based) are what a read
  // from the start delivers in that place, from values still held in
  // memory: as reads_whole_table, but in the step's last read too, for
  // observations not yet handed back.
  bool holds_observations(int64_t first, int64_t count) const;
  // The caller has read the observations before `observation` (0-based,
  // past the read's position) by other means: the read moves there, with
  // no current observation, as if it had read each of them (handing their
  // memory back in the step's last read), and ends at the table's end.
  // Memory it hands back moves to `recipient` while that takes it.
  void move_read_to(int64_t observation, PageRecipient* recipient = nullptr);
  // The read's position: the 0-based index of the next observation read.
  int64_t read_position() const { return position_; }
  // The summaries of its numeric columns, kept as they are asked for.
  ColumnSummaries& column_summaries() { return column_summaries_; }
  // 0-based index of the current observation, or -1.
  int64_t current() const { return current_; }
  // The observation whose values an output data set carries over: the
  // current one, else between reads the first of the current BY group
  // (whose BY values every observation of the group shares); -1 when the
  // group is empty.
  int64_t carried_observation() const {
    if (current_ >= 0) return current_;
    return group_end_ > group_begin_ ? group_begin_ : -1;
  }

  // The current observation's value of variable `index` (0-based), in the
  // form `type` asks for (raw or formatted), written as exactly `length`
  // bytes at `target`.
  void copy_value(int index, int32_t type, int length, char* target) const;
  double number_at(int index, int64_t observation) const;
  std::string_view text_at(int index, int64_t observation) const;

  // Secondary data sets and the input's BY groups.
  ByVariableCheck check_by_variables(const InputDataSet& input) const;
  ByGroupPosition position_at_group_of(const InputDataSet& input);

  VariableListBinding* begin_list(int capacity);
  const std::vector<std::unique_ptr<VariableListBinding>>& lists() const { return lists_; }
  // Called when one of its lists is ended.
  void list_ended();

 private:
  int compare_by_keys(int64_t a, int64_t b) const;
  // 0-based index of the first observation that sorts before the one
  // ahead of it by the BY variables, or -1 when the order holds.
  int64_t first_out_of_order() const;
  int compare_with(const InputDataSet& other, int64_t mine, int64_t theirs) const;
  std::string by_group_line_at(int64_t observation) const;
  void refresh_entry(int index);
  void hand_back_before(int64_t observation, PageRecipient* recipient);
  // In the step's last read: the memory behind `observation` goes back a
  // band at a time (to `recipient` while it takes it, else to the system),
  // and the pace ends once the read reaches the group's end.
  void hand_back_behind(int64_t observation, PageRecipient* recipient = nullptr);
  // The read covers the whole table from memory: no BY groups, no paged values.
  bool holds_whole_table() const;

  DataSetHandle handle_{};
  DataSetLocation where_;
  std::string full_name_;
  DataTable table_;
  std::vector<VariableEntry> entries_;
  VariableEntry observation_entry_{};
  std::vector<double> observation_numbers_;  // filled when first bound
  DataSetAttributes attributes_;
  std::string type_field_ = std::string(kDataSetTypeLength, ' ');
  std::vector<int> by_;
  std::vector<bool> by_descending_;  // per BY variable
  int64_t group_begin_ = 0;
  int64_t group_end_ = 0;
  int64_t next_group_ = 0;
  int64_t position_ = 0;
  int64_t current_ = -1;
  int64_t group_number_ = 0;
  int64_t record_word_ = 0;  // what the handle's current-record word points at
  bool read_for_step_ = false;
  bool last_read_ = false;
  int64_t released_before_ = 0;  // observations [0, released_before_) handed back
  std::vector<std::unique_ptr<VariableListBinding>> lists_;
  ColumnSummaries column_summaries_;
  // The ended lists with variables bound to an address, in the order of
  // lists_: all a read copies into, so that it does not walk past the lists
  // that wait for a row to be handed over.
  std::vector<const VariableListBinding*> read_targets_;
};

// Orders two values of a BY or key variable: missing values first ("._",
// then ".", then ".A" to ".Z"), then numbers.
int compare_numeric_keys(double a, double b);
// Orders two texts as blank-padded fields.
int compare_padded_texts(std::string_view a, std::string_view b);

}  // namespace rt
