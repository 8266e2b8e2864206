// Operations that see a family's state as an array of words: the state
// dumps and the generic seeding from a byte string.
#pragma once

#include <cstdint>

// Writes the first `count` words of the state (32-bit or 64-bit words,
// little-endian, as many whole words as `state_bytes` holds) through the
// kernel logger at level 0, four "index: value" entries to a line, and a last
// line "        Further elements omitted." when `count` is below that number.
void dump_state_words(const void* state, int64_t state_bytes, int32_t word_bits, int64_t count);

// Writes only the omission line.
void dump_omission_line();

// Fills the first `seed_bytes` bytes of the state from `count` bytes:
//   count <= 0: nothing changes, result 0;
//   count >= seed_bytes: the first seed_bytes bytes are copied, result 2;
//   mode bit 2: the bytes are repeated over seed_bytes bytes, result 3;
//   otherwise they are copied to the start; mode bit 1 keeps the rest, result 1;
//   otherwise the rest of the first word is zeroed, and the remaining words
//   (64-bit, when seed_bytes is at least 8) follow from the words given by
//   the 64-bit MurmurHash3 finaliser, word[j] = fmix64(word[j - k]), result 4.
int32_t seed_state_from_bytes(void* state, int64_t seed_bytes, const void* bytes, int64_t count,
                              int32_t mode);

// True when the first `n` bytes of the state are all zero.
bool state_is_zero(const void* state, int64_t n);
