/*
 * Sorts doubles in place and strips repeats from a sorted list, where equal values stand side by
 * side.
 */
#include "frontend/statements/number_lists.h"

#include <utility>

void shell_sort_doubles(double* values, int32_t n) {
  for (int32_t gap = n / 2; gap > 0; gap /= 2)
    for (int32_t i = 0; i + gap < n; ++i)
      for (int32_t j = i; j >= 0 && values[j] > values[j + gap]; j -= gap) std::swap(values[j], values[j + gap]);
}

int32_t unique_sorted_doubles(double* values, int32_t n) {
  if (n < 1) return 0;
  // 1, 1, 3 becomes 1, 3, 3 with 2 returned; what lies past the count is left over.
  int32_t kept = 1;
  for (int32_t i = 1; i < n; ++i)
    if (values[i] > values[kept - 1]) values[kept++] = values[i];
  return kept;
}
