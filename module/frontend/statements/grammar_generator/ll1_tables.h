// The LL(1) analysis of the statement grammar and the fifteen tables it
// becomes. A grammar that is not LL(1) is refused with a GrammarError that
// names the nonterminal, the terminal and the two competing productions.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/statements/grammar_generator/grammar_model.h"

namespace grammar_generator {

struct GrammarTables {
  std::vector<uint16_t> right_sides;        // 0
  std::vector<uint16_t> production_start;   // 1
  std::vector<uint16_t> production_lhs;     // 2
  std::vector<int16_t> prediction;          // 3
  std::vector<int16_t> row_displacement;    // 4
  std::vector<uint16_t> action_kind;        // 5
  std::vector<uint16_t> action_operands;    // 6
  std::vector<uint16_t> operand_lists;      // 7
  std::vector<uint8_t> symbol_text;         // 8
  std::vector<uint16_t> symbol_offset;      // 9
  std::vector<uint16_t> symbol_order;       // 10
  std::vector<uint8_t> terminal_class;      // 11
  std::vector<uint8_t> symbol_code;         // 12
  std::vector<uint16_t> expectation_index;  // 13
  std::vector<uint16_t> expectation_lists;  // 14
  // Entries used, before the padding of each table to 32 bytes.
  uint16_t prediction_entries = 0;
  uint16_t expectation_entries = 0;
  uint16_t right_side_entries = 0;
  uint16_t operand_entries = 0;
  uint16_t symbol_text_bytes = 0;
};

GrammarTables build_tables(const Grammar& g);

}  // namespace grammar_generator
