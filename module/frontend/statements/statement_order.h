// The rule that only the first MODEL, STRATA, FREQ, WEIGHT, OUTPUT,
// BASELINE and BAYES statement of a step counts.
#pragma once

#include "statement_node.h"

// The first statement of the procedure whose name begins with `literal`
// (a trailing blank in the literal asks for the whole word), or null.
const StatementNode* first_statement_named(const StatementNode* first, const char* literal);

// Writes warning 405/119 with the count and the statement's name for each
// of those statements given more than once; the code is unchanged.
void report_repeated_statements(const StatementNode* first);
