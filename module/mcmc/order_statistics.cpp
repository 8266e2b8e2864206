// Successive selection: for positions in ascending order, partition the part
// of the array not yet settled so that the wanted element stands at its
// place with nothing larger before it and nothing smaller after it; the next
// order statistic is then the smallest element after it. Each selection
// only touches the part above the previous position, so m positions cost
// about m linear passes, and no allocation is made.
#include "mcmc/order_statistics.h"

#include <algorithm>

int32_t select_order_statistics(int32_t n, double* values, int32_t m, const double* positions, double* lower,
                                double* upper) {
  if (n <= 0 || m <= 0 || !(positions[0] >= 0) || !(positions[m - 1] <= n - 1)) return -1;
  for (int32_t i = 1; i < m; ++i)
    if (!(positions[i] >= positions[i - 1])) return -1;
  int32_t settled = 0;  // values[0..settled) are settled and below the rest
  int32_t previous = -1;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t p = static_cast<int32_t>(positions[i]);
    if (p != previous) {
      std::nth_element(values + settled, values + p, values + n);
      settled = p + 1;
      previous = p;
    }
    lower[i] = values[p];
    upper[i] = p == n - 1 ? values[p] : *std::min_element(values + p + 1, values + n);
  }
  return 0;
}
