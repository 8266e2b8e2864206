// What the figure builders read of a graph record and its plot data: the
// graph's dynamic variables, the data's columns by name and the cells of
// a row as numbers (NaN for a missing value or a text) or as texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "output/output_records.h"

namespace rt {

const std::string* dynamic(const GraphRecord& graph, const std::string& name);
std::optional<double> dynamic_number(const GraphRecord& graph, const char* name);
std::optional<size_t> find_column(const TableRecord& data, const std::string& name);
double cell_number(const TableRows::Row& row, std::optional<size_t> column);
// A text cell without its trailing blanks; a number as %.6g, "." missing.
std::string cell_text(const TableRows::Row& row, size_t column);

}  // namespace rt
