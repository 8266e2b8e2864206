// Reads the statement grammar source and the vocabulary into a Grammar.
//
// The source is a list of rules, `name : alternative | alternative ... ;`,
// with `#` comments. An alternative is a sequence of
//   "TEXT"          a terminal of the vocabulary (keywords, punctuation;
//                   a second spelling is written with its trailing "$")
//   NAMEX, INT ...  a terminal class (an upper-case word)
//   name            a nonterminal (a lower-case word)
//   @name(a, b)     an action (see action_from_source in grammar_reader.cpp)
//   { "A" "B$" }    spellings: any one of these terminals
//   [ ... ]         optional; may hold alternatives separated by |
//   ( ... )         a group of alternatives; ( ... )* repeats it
//   %empty          nothing (an empty alternative may also be left blank)
// The first rule is the start symbol. Groups become nonterminals named
// after their rule and position ("proc_option.2").
#pragma once

#include <string>

#include "frontend/statements/grammar_generator/grammar_model.h"

namespace grammar_generator {

// The vocabulary file lists the terminals one per line, in symbol order.
Grammar read_grammar(const std::string& source, const std::string& vocabulary);

}  // namespace grammar_generator
