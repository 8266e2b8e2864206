// Comparisons of key arrays: the member lists of model effects (CLASS
// variable, continuous variable or constructed-effect indices). Keys are
// compared for equality only.
//
// Every comparison returns 0 when the two lists are alike, -1 when the
// first is contained in the second, 1 when the second is contained in the
// first and 999 when neither contains the other.
#pragma once

#include <cstdint>

inline constexpr int32_t kSameEffect = 0;
inline constexpr int32_t kFirstContained = -1;
inline constexpr int32_t kSecondContained = 1;
inline constexpr int32_t kUnrelated = 999;

// As sets: `found` counts the elements of a (repeats counted each time)
// that occur anywhere in b; found >= na gives -1 when found < nb, else 0;
// otherwise 999 when found < nb, else 1. So {a, a} against {a} is 0.
int32_t compare_key_sets(const int32_t* a, int32_t na, const int32_t* b, int32_t nb);

// By multiplicities: `matched` counts the positions of a whose key occurs
// as often in a as in b, then as compare_key_sets. So {x} against {x, x}
// is 999 and {x, y} against {y, z, x} is -1.
int32_t compare_key_multisets(const int32_t* a, int32_t na, const int32_t* b, int32_t nb);

// The position of the first element equal to `key`; n when absent.
int32_t find_key(const int32_t* array, int32_t n, int32_t key);

// Every pair (i, j) with a[i] = b[j], i outer and j inner ascending: i to
// the next slot of out_a and j to the next of out_b (either may be null).
// Returns the number of pairs.
int32_t match_key_pairs(const int32_t* a, int32_t na, int32_t* out_a, const int32_t* b, int32_t nb, int32_t* out_b);

// Multiset inclusion: each element of a is paired with an equal element of
// b not yet paired, so p = the sum over the keys of the smaller of their
// two multiplicities. -1 when p covers a but not b, 0 when it covers both,
// 999 when it covers neither, 1 when it covers b only.
int32_t compare_key_inclusion(const int32_t* a, int32_t na, const int32_t* b, int32_t nb);
