/*
 * Finds the missing count, minimum and maximum of numeric columns, working only on those not held
 * from an earlier call. Each task fills its own stretch of a shared array, so the tasks need no
 * lock, and the merge follows on the calling thread. Results are held by variable index alone, so
 * one ColumnSummaries must serve one table.
 */
#include "data/column_summaries.h"

#include <cassert>
#include <algorithm>
#include <limits>

#include "missing_values.h"
#include "threads/task_queue.h"

namespace rt {

NumericColumnSummary summarize_values(const double* values, int64_t count) {
  // The infinities are neutral: an empty or all-missing range keeps them, and merging it changes
  // neither bound.
  NumericColumnSummary s{0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (int64_t i = 0; i < count; ++i) {
    const double x = values[i];
    if (is_missing(x)) {
      ++s.missing_count;
      continue;
    }
    s.minimum = x < s.minimum ? x : s.minimum;
    s.maximum = x > s.maximum ? x : s.maximum;
  }
  return s;
}

void take_later_rows(NumericColumnSummary* earlier, const NumericColumnSummary& later) {
  earlier->missing_count += later.missing_count;
  // The strict comparison keeps the earlier of two equal values, which matters for 0 and -0, equal
  // but different in bits; hence ranges must be merged in row order.
  earlier->minimum = later.minimum < earlier->minimum ? later.minimum : earlier->minimum;
  earlier->maximum = later.maximum > earlier->maximum ? later.maximum : earlier->maximum;
}

bool ColumnSummaries::summarize(const DataTable& table, const std::vector<int>& indices, int threads,
                                NumericColumnSummary* summaries) {
  kept_.resize(table.variables.size());
  std::vector<int> fresh;
  for (int index : indices) {
    assert(table.variables[index].type == kVariableNumeric);
    if (!kept_[index]) fresh.push_back(index);
  }
  if (!fresh.empty()) {
    const int64_t rows = table.observation_count;
    // Rounded up: 70000 rows make 2 ranges, of 65536 and 4464 rows, and no rows make none.
    const auto ranges = static_cast<size_t>((rows + kRangeRows - 1) / kRangeRows);
    const size_t columns = fresh.size();
    // Range r of column c at r * columns + c.
    std::vector<NumericColumnSummary> parts(ranges * columns);
    const bool done = run_tasks_in_order(ranges, threads, [&](size_t r) {
      const auto first = static_cast<int64_t>(r) * kRangeRows;
      const int64_t count = std::min(kRangeRows, rows - first);
      for (size_t c = 0; c < columns; ++c)
        parts[r * columns + c] = summarize_values(table.variables[fresh[c]].numbers.data() + first, count);
    });
    // Returns before anything is kept, so a later call computes these columns again.
    if (!done) return false;
    for (size_t c = 0; c < columns; ++c) {
      NumericColumnSummary whole = summarize_values(nullptr, 0);
      for (size_t r = 0; r < ranges; ++r) take_later_rows(&whole, parts[r * columns + c]);
      kept_[fresh[c]] = whole;
    }
  }
  // Summaries come out in the order of the indices asked for, whether just computed or held
  // before.
  for (size_t k = 0; k < indices.size(); ++k) summaries[k] = *kept_[indices[k]];
  return true;
}

}  // namespace rt
