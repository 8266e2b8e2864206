// The parameter columns of a published posterior sample, in their order.
// Each column holds one of the sampled parameters, or none: a column
// missing in every row, which keeps the place of a parameter the BY group
// does not have, so that every group's sample has the same columns. A
// sampler binds each column to its parameter's value, or to `missing`.
#pragma once

#include <cstdint>

struct ColumnNameRef;

inline constexpr int32_t kNoSampledParameter = -1;

struct SampleColumnLayout {
  int32_t count;               // parameter columns
  const int32_t* parameter;    // per column: the 0-based parameter it holds, or kNoSampledParameter
  const ColumnNameRef* names;  // per column
  // Per parameter: the 1-based variable number of its column in the sample,
  // for the readers of the sample.
  const int32_t* places;
  double missing;              // the value of the columns of no parameter
};
