// The summaries of a data set's numeric columns (column_summary.h): each
// computed when first asked for and kept with the data set, whose values do
// not change once read.
//
// A column is summarized in fixed ranges of rows, the ranges shared out
// among the threads, and the ranges' summaries are combined in row order:
// the count is an integer and the smallest and largest values are exact in
// any order (of two equal ones the earlier row's is kept), so the result is
// the same bits on any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "column_summary.h"
#include "data/data_table.h"

namespace rt {

// The summary of `count` values, in order.
NumericColumnSummary summarize_values(const double* values, int64_t count);
// `later` (of rows after those of `earlier`) taken into `earlier`.
void take_later_rows(NumericColumnSummary* earlier, const NumericColumnSummary& later);

class ColumnSummaries {
 public:
  // The rows of one range.
  static constexpr int64_t kRangeRows = int64_t{1} << 16;

  // The summaries of the numeric variables of 0-based `indices` of `table`
  // into `summaries`, those not kept yet computed on `threads` threads.
  // False when a thread ran out of memory (nothing is kept then).
  bool summarize(const DataTable& table, const std::vector<int>& indices, int threads,
                 NumericColumnSummary* summaries);

 private:
  std::vector<std::optional<NumericColumnSummary>> kept_;  // per variable of the table
};

}  // namespace rt
