// What a syntax error says was expected. The terminals are read off the
// parse stack as it stood when the token in error became the look-ahead:
// the first terminals of each item from the top down, as long as the items
// above can derive nothing. So a message names only the words that can
// follow at that point of the statement, not every word that can follow the
// rule somewhere in the grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "statements/grammar_view.h"

namespace rt {

// How a terminal is named in a message: "a name", "\";\"", "\"MODEL\"".
std::string display_terminal(const GrammarView& grammar, int terminal);

struct ExpectedWords {
  std::vector<std::string> words;  // at most the limit asked for
  bool more = false;               // others were left out
};

// The terminals that can come next, named for a message and ordered:
// punctuation, kinds of token (a name, a number), keywords, then their
// alternative spellings.
ExpectedWords expected_words(const GrammarView& grammar, const std::vector<uint16_t>& stack, size_t limit);

}  // namespace rt
