/*
 * Looks up dynamic variables and columns by exact, case-sensitive name and reads cells for the
 * figure builders. A failed column lookup can be passed straight to cell_number, which answers
 * NaN, so optional columns need no test at each row.
 */
#include "output/figure_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "missing_values.h"

namespace rt {

const std::string* dynamic(const GraphRecord& graph, const std::string& name) {
  for (const auto& [key, value] : graph.dynamics)
    if (key == name) return &value;
  return nullptr;
}

std::optional<double> dynamic_number(const GraphRecord& graph, const char* name) {
  const std::string* text = dynamic(graph, name);
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // Text that does not start with a number, or that gives an infinity or NaN, counts as absent.
  // Trailing characters are ignored: 0.05x reads 0.05.
  if (end == text->c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<size_t> find_column(const TableRecord& data, const std::string& name) {
  for (size_t j = 0; j < data.columns.size(); ++j)
    if (data.columns[j].name == name) return j;
  return std::nullopt;
}

double cell_number(const TableRows::Row& row, std::optional<size_t> column) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  if (!column || *column >= row.size() || row[*column].is_text) return kNone;
  const double value = row[*column].number;
  return is_missing(value) || !std::isfinite(value) ? kNone : value;
}

std::string cell_text(const TableRows::Row& row, size_t column) {
  // A row may be shorter than the column list; the cell it lacks reads as empty.
  if (column >= row.size()) return "";
  const OutputCell& cell = row[column];
  if (cell.is_text) {
    const size_t end = cell.text.find_last_not_of(' ');
    return end == std::string::npos ? "" : cell.text.substr(0, end + 1);
  }
  if (is_missing(cell.number)) return ".";
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.6g", cell.number);
  return shown;
}

}  // namespace rt
