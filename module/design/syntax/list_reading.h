// Reading what the parser leaves in option slots: the n-th text of a text
// list, NUL-terminated lengths and integer positions.
#pragma once

#include <cstdint>

struct TextListBlock;

// 0 and the n-th text of the list (its first byte and length), or 1 when
// the list holds fewer than n + 1 texts.
int32_t get_list_text(const TextListBlock* first, int32_t n, const char** text, int32_t* length);

// Length up to the terminating NUL; 0 for none.
int32_t cstring_length(const char* text);

// The first position of `value` among `count` integers, or `count`.
int32_t find_int_position(const int32_t* values, int32_t count, const int32_t* value);
