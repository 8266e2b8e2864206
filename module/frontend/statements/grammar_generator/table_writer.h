// Writes the generated tables as a C++ source file of static data.
#pragma once

#include <ostream>

#include "frontend/statements/grammar_generator/grammar_model.h"
#include "frontend/statements/grammar_generator/ll1_tables.h"

namespace grammar_generator {

void write_table_source(const Grammar& g, const GrammarTables& t, std::ostream& out);

}  // namespace grammar_generator
