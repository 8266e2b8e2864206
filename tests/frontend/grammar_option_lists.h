// The option lists of the statement grammar, read from its source, each
// with text that leads to it from its statement's first word and text that
// ends the statement after it, and each option as its keywords and the
// shortest text that completes it. A test writes any option into its
// statement with these, so a new option or statement is covered as soon as
// the grammar has it.
#pragma once

#include <string>
#include <vector>

struct GrammarOption {
  std::vector<std::string> keywords;  // its spellings, as a program writes them
  std::string rest;                   // the shortest text after the keyword
};

// A list of options: a repeated rule whose alternatives begin with keywords.
struct GrammarOptionList {
  std::string before;  // from the statement's first word up to the list
  std::string after;   // from the list to the end of the statement, ";" included
  std::vector<GrammarOption> options;
};

// Values are written as a step on the fixture data set "lung" takes them:
// a name is the variable "age", a data set is "lung", a number the lowest
// that the grammar's bounds allow (else 1). Throws std::runtime_error when
// the grammar has a terminal that no value here stands for.
std::vector<GrammarOptionList> grammar_option_lists(const std::string& grammar_source,
                                                    const std::string& vocabulary);
