// What host_summarize_numeric_columns answers for each numeric variable it
// is asked about, over the observations a read of the data set delivers.
#pragma once

#include <cstdint>

// A value is missing when its exponent bits are all ones (missing_values.h:
// an infinity counts as missing too). Of the other values, the smallest and
// the largest; of values that compare equal (0 and -0) the one that comes
// first in the data set. Without such values the minimum is +infinity and
// the maximum -infinity.
struct NumericColumnSummary {
  int64_t missing_count;
  double minimum;
  double maximum;
};
static_assert(sizeof(NumericColumnSummary) == 24);
