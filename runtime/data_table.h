// A data set's contents in memory: its variables with their values, read
// from CSV text whose first record names the variables.
//
// A column is numeric when every non-missing cell is a number, otherwise
// character, as long as its longest value. "." and an empty cell are
// missing; in a numeric column ".A" to ".Z" and "._" are the special missing
// values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "value_formats.h"
#include "variable_entry.h"
#include "variable_names.h"

namespace rt {

struct DataVariable {
  std::string name;
  std::string label;
  VariableType type = kVariableNumeric;
  int length = 8;                      // bytes; 8 for numeric variables
  ValueFormat format;
  bool format_declared = false;
  std::vector<double> numbers;         // numeric variables: one value per observation
  std::vector<std::string> texts;      // character variables: without trailing blanks
};

struct DataTable {
  std::vector<DataVariable> variables;
  int64_t observation_count = 0;

  // 0-based index of the variable of that name (case ignored), or -1.
  int find(std::string_view name) const;
};

struct DataTableLoad {
  DataTable table;
  std::string error;                   // empty on success
};

DataTableLoad load_data_table(std::string_view csv_text, NameRule rule);

// A cell of a numeric column: its value, with missing cells as missing
// values; false when the cell is not a number.
bool parse_numeric_cell(std::string_view cell, double* value);

}  // namespace rt
