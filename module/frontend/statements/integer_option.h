// Whole-number options read into 32-bit fields.
#pragma once

#include <cstdint>

struct StatementNode;

// `value` (an option's value, or an item of its list) truncated toward zero
// to a 32-bit integer. A value that no 32-bit integer holds is refused
// before it is converted: message 405/9103 names the option and its value,
// and the step ends with code 2000.
int32_t integer_value(double value, const char* option);

// The option in slot `k` as integer_value converts it, or `fallback` when
// it was not given.
int32_t integer_option(const StatementNode* node, int k, int32_t fallback, const char* option);
