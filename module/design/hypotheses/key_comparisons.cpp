/*
 * Each comparison reduces two key lists to one count of matches, and classify turns that count and
 * the two lengths into the result code. The lists are scanned where they lie and need no sorting.
 */
#include "design/hypotheses/key_comparisons.h"

#include <algorithm>

namespace {

int32_t count_key(const int32_t* array, int32_t n, int32_t key) {
  return static_cast<int32_t>(std::count(array, array + n, key));
}

// The result convention from how many elements of a found their match.
int32_t classify(int32_t found, int32_t na, int32_t nb) {
  // An empty a meets found >= na with a count of 0, so it is contained in any nonempty b and the
  // same as an empty one.
  if (found >= na) return found < nb ? kFirstContained : kSameEffect;
  return found < nb ? kUnrelated : kSecondContained;
}

}  // namespace

int32_t compare_key_sets(const int32_t* a, int32_t na, const int32_t* b, int32_t nb) {
  int32_t found = 0;
  for (int32_t i = 0; i < na; ++i)
    if (find_key(b, nb, a[i]) < nb) ++found;
  return classify(found, na, nb);
}

int32_t compare_key_multisets(const int32_t* a, int32_t na, const int32_t* b, int32_t nb) {
  int32_t matched = 0;
  for (int32_t i = 0; i < na; ++i)
    if (count_key(a, na, a[i]) == count_key(b, nb, a[i])) ++matched;
  return classify(matched, na, nb);
}

int32_t find_key(const int32_t* array, int32_t n, int32_t key) {
  for (int32_t i = 0; i < n; ++i)
    if (array[i] == key) return i;
  return n;
}

int32_t match_key_pairs(const int32_t* a, int32_t na, int32_t* out_a, const int32_t* b, int32_t nb, int32_t* out_b) {
  int32_t pairs = 0;
  for (int32_t i = 0; i < na; ++i)
    for (int32_t j = 0; j < nb; ++j) {
      if (a[i] != b[j]) continue;
      if (out_a != nullptr) out_a[pairs] = i;
      if (out_b != nullptr) out_b[pairs] = j;
      ++pairs;
    }
  return pairs;
}

int32_t compare_key_inclusion(const int32_t* a, int32_t na, const int32_t* b, int32_t nb) {
  int32_t pairs = 0;
  // Only the first occurrence of a key in a adds to the sum: find_key over the i elements before
  // it returns i when none is equal. {x, x, y} against {x, y, y} adds 1 for x and 1 for y, and 2
  // is below both lengths, so the result is kUnrelated.
  for (int32_t i = 0; i < na; ++i)
    if (find_key(a, i, a[i]) == i) pairs += std::min(count_key(a, na, a[i]), count_key(b, nb, a[i]));
  return classify(pairs, na, nb);
}
