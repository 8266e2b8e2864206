// Statement names as the walk compares them: a fixed number of leading
// characters of the blank-padded name, so that a literal with a trailing
// blank matches only the whole word.
#pragma once

#include <cstring>

#include "statement_node.h"

inline bool statement_name_is(const StatementNode* node, const char* literal) {
  return std::strncmp(node->name, literal, std::strlen(literal)) == 0;
}

// The name without its trailing blanks.
inline int statement_name_length(const StatementNode* node) {
  int n = kStatementNameLength;
  while (n > 0 && node->name[n - 1] == ' ') --n;
  return n;
}
