// Measuring names in the host's text encoding, so that a name is never cut
// inside a character. The host's texts are UTF-8.
#pragma once

#include <cstdint>

// The most bytes one character takes in the host's encoding.
int32_t encoding_max_char_bytes();

// Number of characters in `bytes` bytes of text.
int32_t count_characters(const char* text, int32_t bytes);

// Byte length of the first `n` characters of a text of `bytes` bytes.
int32_t bytes_of_characters(const char* text, int32_t bytes, int32_t n);
