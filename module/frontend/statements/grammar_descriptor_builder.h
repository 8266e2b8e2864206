// The GrammarDescriptor handed to the host parser: fixed header words and
// the addresses of the statement grammar's fifteen generated tables.
#pragma once

#include "grammar_descriptor.h"

// Fills a descriptor from the generated tables.
void fill_grammar_descriptor(GrammarDescriptor* descriptor);

// Allocates the descriptor from the host's step pool and fills it; when the
// pool refuses, the step ends with completion code 1016.
GrammarDescriptor* build_grammar_descriptor();
