// Statement names as the walk compares them: a fixed number of leading
// characters of the blank-padded name, so that a literal with a trailing
// blank matches only the whole word.
#pragma once

#include <cstring>

#include "statement_node.h"

inline bool statement_name_is(const StatementNode* node, const char* literal) {
  return std::strncmp(node->name, literal, std::strlen(literal)) == 0;
}

// True for a statement of the procedure (not a programming statement)
// whose name begins with `literal`.
inline bool is_statement(const StatementNode* node, const char* literal) {
  return node->kind == kStatementProcedure && statement_name_is(node, literal);
}

// The name without its trailing blanks.
inline int statement_name_length(const StatementNode* node) {
  int n = kStatementNameLength;
  while (n > 0 && node->name[n - 1] == ' ') --n;
  return n;
}
