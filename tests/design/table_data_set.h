// A test double of the host's input data set: a small table given as CSV
// text (a header of names; '.' or an empty cell is missing; a column is
// numeric when every other cell reads as a number), served through the
// data-set services the design library calls: variable lookup and entries,
// restarting and reading, the value read lists, and the whole-input reading
// of the alternative closures. Reads may be limited to a range of rows, as
// within one BY group, and a restart or a read may be made to fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data_set.h"
#include "host.h"
#include "variable_entry.h"

class TableDataSet {
 public:
  TableDataSet(rt::Host& host, const std::string& csv);
  ~TableDataSet();
  TableDataSet(const TableDataSet&) = delete;
  TableDataSet& operator=(const TableDataSet&) = delete;

  DataSetHandle* handle() { return &handle_; }
  VariableEntry* variable(const std::string& name);
  void set_label(const std::string& name, const std::string& label);
  // A declared format of `width` characters.
  void set_format_width(const std::string& name, int16_t width);

  // Reads deliver rows [first, last) only; the whole-input reading of the
  // alternative closures still sees every row.
  void set_group(size_t first, size_t last);
  size_t rows() const { return rows_; }

  // The next restart fails; the read of row `row` (0-based within the
  // reading) fails.
  void fail_next_restart() { fail_restart_ = true; }
  void fail_read_at(int64_t row) { fail_read_at_ = row; }

  // Service implementations (one table is active at a time).
  struct Binding {
    int32_t column;
    int64_t position;
    int32_t length;
    int32_t type;
  };
  struct BoundList : VariableList {
    std::vector<Binding> bindings;
  };
  int32_t find(const std::string& name) const;
  HostStatus restart();
  HostStatus read_next(ReadRequest* request);
  HostStatus read_any(ReadRequest* request);
  void restart_any() { any_position_ = 0; }
  void copy_current(const BoundList& list, uint8_t* record) const;
  BoundList* new_list();
  VariableEntry* entry(int32_t number);

 private:
  struct Column {
    std::string name;
    std::string label;
    bool numeric = true;
    std::vector<std::string> cells;
  };
  double number(const Column& c, size_t row) const;

  rt::Host& host_;
  DataSetRoutines routines_{};
  DataSetHandle handle_{};
  std::vector<Column> columns_;
  std::vector<VariableEntry> entries_;
  std::vector<std::unique_ptr<BoundList>> lists_;
  size_t rows_ = 0;
  size_t first_ = 0;
  size_t last_ = 0;
  size_t position_ = 0;
  size_t any_position_ = 0;
  int64_t current_ = -1;
  int64_t reads_ = 0;
  bool fail_restart_ = false;
  int64_t fail_read_at_ = -1;
};
