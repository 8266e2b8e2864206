// Lists of numbers given in statements: sorted ascending, and with repeated
// values removed.
#pragma once

#include <cstdint>

// Sorts n doubles ascending in place (shell sort, gaps n/2, n/4, ..., 1);
// equal values are not swapped.
void shell_sort_doubles(double* values, int32_t n);

// For an ascending list of n >= 1 doubles, keeps the first value and every
// value strictly greater than the last one kept, packed to the front;
// returns the count kept.
int32_t unique_sorted_doubles(double* values, int32_t n);
