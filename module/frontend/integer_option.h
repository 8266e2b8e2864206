// Whole-number options read into 32-bit fields.
#pragma once

#include <cstdint>

struct StatementNode;

// The option in slot `k` truncated toward zero to a 32-bit integer, or
// `fallback` when it was not given. A value that no 32-bit integer holds is
// refused before it is converted: message 405/9103 names the option and
// its value, and the step ends with code 2000.
int32_t integer_option(const StatementNode* node, int k, int32_t fallback, const char* option);
