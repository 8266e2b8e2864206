// How a table cell reads in the listing and the HTML report: texts as they
// are, missing values as "." (special kinds as their letter), p-values
// ("Prob..." columns) with four decimals or as "<.0001", integer columns as
// integers and other numbers in BEST8.
#pragma once

#include <string>

#include "output_records.h"

namespace rt {

std::string display_cell(const OutputCell& cell, const OutputColumn& column);
bool is_numeric_column(const OutputColumn& column);

}  // namespace rt
