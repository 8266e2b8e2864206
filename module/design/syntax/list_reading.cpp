#include "design/syntax/list_reading.h"

#include "host/text_routines.h"
#include "statement_node.h"

int32_t get_list_text(const TextListBlock* first, int32_t n, const char** text, int32_t* length) {
  if (n < 0) return 1;
  // Find the block holding text n; each block's first index is one more
  // than the previous block's last.
  int32_t first_index = 0;
  const TextListBlock* block = first;
  while (block != nullptr && block->last_index < n) {
    first_index = block->last_index + 1;
    block = block->next;
  }
  if (block == nullptr) return 1;
  // The texts follow the block header.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(block + 1);
  for (int32_t skip = n - first_index; skip > 0; --skip) p += 1 + *p;
  *length = *p;
  *text = reinterpret_cast<const char*>(p + 1);
  return 0;
}

int32_t cstring_length(const char* text) { return static_cast<int32_t>(safe_strlen(text)); }

int32_t find_int_position(const int32_t* values, int32_t count, const int32_t* value) {
  for (int32_t i = 0; i < count; ++i)
    if (values[i] == *value) return i;
  return count;
}
