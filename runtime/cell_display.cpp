/*
 * Picks how a cell's text is made: a text cell passes through, and a number goes by its column's
 * name, then its kind.
 */
#include "cell_display.h"

#include <cstdio>

#include "host_object.h"
#include "missing_values.h"
#include "value_formats.h"
#include "variable_names.h"

namespace rt {

bool is_numeric_column(const OutputColumn& column) { return column.kind != kColumnCharacter; }

std::string display_cell(const OutputCell& cell, const OutputColumn& column) {
  if (cell.is_text) return cell.text;
  std::string text;
  // A missing value skips this branch, so it never compares as a small p-value; 0.00005 gives
  // <.0001 and 0.25 gives 0.2500.
  if (!is_missing(cell.number) && upper_case(column.name).rfind("PROB", 0) == 0) {
    if (cell.number < 0.0001) return "<.0001";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", cell.number);
    return buffer;
  }
  text = format_number(cell.number, {FormatKind::kBest, column.kind == kColumnInteger ? 12 : 8, 0});
  // Only leading blanks are dropped; a text of nothing but blanks is returned as it is.
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? text : text.substr(first);
}

}  // namespace rt
