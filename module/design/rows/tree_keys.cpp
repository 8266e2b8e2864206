/*
 * Orders records for balanced trees by a key found at the same byte offset in the probe record and
 * in the tree node, read either as integers or as names.
 */
#include "design/rows/tree_keys.h"

#include <cstring>

#include "host/text_routines.h"

int32_t compare_int_keys(const void* a, const TreeNode* b, int32_t length, int32_t offset) {
  const auto* x = static_cast<const unsigned char*>(a) + offset;
  const auto* y = reinterpret_cast<const unsigned char*>(b) + offset;
  for (int32_t k = 0; k < length / 4; ++k) {
    int32_t u;
    int32_t v;
    std::memcpy(&u, x + 4 * k, 4);
    std::memcpy(&v, y + 4 * k, 4);
    // Comparing instead of subtracting keeps the sign right where a difference would overflow, as
    // for -2147483648 against 1.
    if (u != v) return u < v ? -1 : 1;
  }
  return 0;
}

int32_t compare_name_keys(const void* a, const TreeNode* b, int32_t, int32_t offset) {
  const char* x = static_cast<const char*>(a) + offset;
  const char* y = reinterpret_cast<const char*>(b) + offset;
  const int32_t c = compare_names_upcased(x, static_cast<int32_t>(std::strlen(x)), y,
                                          static_cast<int32_t>(std::strlen(y)), 0);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
