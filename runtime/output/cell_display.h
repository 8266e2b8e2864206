// How a table's cells read in the listing and the HTML report: texts as they
// are; missing values as "." (special kinds as their letter, or the text the
// column gives for that kind); numbers in their column's format, whose
// layout (fixed decimals or E notation) is chosen once for the column from
// all of its values, so that a column has one number of decimals.
#pragma once

#include <string>
#include <vector>

#include "output/output_records.h"

namespace rt {

// How every number of a column reads.
struct NumberLayout {
  enum class Kind { kFixed, kExponent, kPValue };
  Kind kind = Kind::kFixed;
  int decimals = 0;  // after the point: of the number, or of the E mantissa
};

// The extremes of a column's numbers, which its layout is chosen from.
struct ColumnValues {
  void add(double value);
  void add(const ColumnValues& other);

  bool any = false;
  bool whole = true;            // every value a whole number below 1E15 in magnitude
  double lowest = 0;
  double highest = 0;
  double nearest_zero = 0;      // the value of least magnitude but 0 (0 when there is none)
  double farthest_from_zero = 0;
  int exact_decimals = 0;       // the most decimals a value needs to read back exactly
};

NumberLayout choose_layout(const ColumnFormat& format, const ColumnValues& values);
std::string display_number(double value, const NumberLayout& layout);

// The texts of the cells of `record` in the columns `shown` (indices), row
// by row; a row shorter than the columns has fewer texts.
std::vector<std::vector<std::string>> display_cells(const TableRecord& record, const std::vector<size_t>& shown);
bool is_numeric_column(const OutputColumn& column);
// The columns the listing and the report show, by index.
std::vector<size_t> displayed_columns(const TableRecord& record);

}  // namespace rt
