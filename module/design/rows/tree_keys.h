// Key comparators of the design library's balanced trees (the comparator
// form of ztrebld): (record a, tree node b, key length in bytes, key offset
// in bytes) -> -1, 0 or 1.
#pragma once

#include <cstdint>

#include "tree_node.h"

// length / 4 signed 32-bit integers from the key offset, compared in order.
int32_t compare_int_keys(const void* a, const TreeNode* b, int32_t length, int32_t offset);

// The NUL-terminated names at the key offset, compared as the host compares
// variable names: ignoring case, the shorter counting as padded with blanks
// (so "ida" and "idA" are one name); the length is ignored.
int32_t compare_name_keys(const void* a, const TreeNode* b, int32_t length, int32_t offset);
