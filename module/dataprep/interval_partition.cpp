#include "dataprep/interval_partition.h"

#include <algorithm>
#include <cstdint>
#include <limits>

void partition_event_times(const double* times, const int64_t* counts, int32_t distinct, int32_t intervals,
                           double* lower_bounds) {
  std::fill_n(lower_bounds, intervals, 0.0);
  int64_t total = 0;
  for (int32_t i = 0; i < distinct; ++i) total += counts[i];
  int64_t target = total / intervals, remaining = total, left = intervals;
  int64_t running = distinct > 0 ? counts[0] : 0;
  int32_t current = intervals - 1;
  for (int32_t i = 0; i + 1 < distinct; ++i) {
    if (running + counts[i + 1] <= target) {
      running += counts[i + 1];
      continue;
    }
    lower_bounds[current--] = (times[i] + times[i + 1]) * 0.5;
    --left;
    remaining -= running;
    running = counts[i + 1];
    if (left <= 1) {
      target = std::numeric_limits<int64_t>::max();
      continue;
    }
    const int64_t even = remaining / left;
    if (even > target && std::none_of(counts + i + 2, counts + distinct, [&](int64_t c) { return c > even; }))
      target = even;
  }
}
