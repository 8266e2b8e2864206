// How a table cell reads in the listing and the HTML report: texts as they
// are; missing values as "." (special kinds as their letter, or the text the
// column gives for that kind); numbers in the column's style: BEST8.
// (BEST12. for integer columns), p-values with four decimals or as
// "<.0001", a fixed number of decimals, or significant digits.
#pragma once

#include <string>

#include "output/output_records.h"

namespace rt {

std::string display_cell(const OutputCell& cell, const OutputColumn& column);
bool is_numeric_column(const OutputColumn& column);

}  // namespace rt
