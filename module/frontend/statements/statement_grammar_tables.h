// The statement grammar's tables, generated at build time from
// statement_grammar.txt by grammar_generator (never written by hand).
#pragma once

#include <cstdint>

// Gathers the grammar's tables in one object of read-only pointers plus 16-bit counts, so a reader
// needs a single name to reach them all. Several arrays have no count of their own here, and no
// count can exceed 65535, which bounds how far the grammar can grow.
struct StatementGrammarTables {
  const uint16_t* right_sides;
  const uint16_t* production_start;
  const uint16_t* production_lhs;
  const int16_t* prediction;
  const int16_t* row_displacement;
  const uint16_t* action_kind;
  const uint16_t* action_operands;
  const uint16_t* operand_lists;
  const uint8_t* symbol_text;
  const uint16_t* symbol_offset;
  const uint16_t* symbol_order;
  const uint8_t* terminal_class;
  const uint8_t* symbol_code;
  const uint16_t* expectation_index;
  const uint16_t* expectation_lists;
  uint16_t prediction_entries;
  uint16_t expectation_entries;
  uint16_t production_count;
  uint16_t nonterminal_count;
  uint16_t action_count;
  uint16_t right_side_entries;
  uint16_t operand_entries;
  uint16_t symbol_text_bytes;
};

extern const StatementGrammarTables kStatementGrammarTables;
