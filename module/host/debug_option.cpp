/*
 * Searches the DEBUG option's text for a word as a plain substring.
 */
#include "host/debug_option.h"

#include <cctype>
#include <cstring>

#include "host/host_entries.h"

bool debug_option_holds(const char* word) {
  const char* text = host_get_option_text("DEBUG", nullptr);
  if (text == nullptr) return false;
  const size_t length = std::strlen(text), width = std::strlen(word);
  // Adding width to at avoids the unsigned wrap of length - width for long words.
  for (size_t at = 0; at + width <= length; ++at) {
    size_t k = 0;
    while (k < width && std::toupper(static_cast<unsigned char>(text[at + k])) == word[k]) ++k;
    if (k == width) return true;
  }
  return false;
}
