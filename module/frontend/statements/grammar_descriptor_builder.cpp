/*
 * Builds the descriptor through which the host parser reaches the statement grammar. A block is
 * taken from the host's step pool, cleared, and filled with fixed header values, table addresses
 * and table sizes from the generated constants. Filling is a separate function, so a descriptor in
 * other storage can be prepared the same way.
 */
#include "frontend/statements/grammar_descriptor_builder.h"

#include <cstring>

#include "frontend/statements/statement_grammar_tables.h"
#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/pools.h"

namespace {
// The step pool's request for a block the caller tests itself.
constexpr int32_t kDescriptorAllocationFlags = 8196;
constexpr uint16_t kHeaderWordA = 127;
constexpr uint16_t kHeaderWordB = 63;
}  // namespace

void fill_grammar_descriptor(GrammarDescriptor* d) {
  const StatementGrammarTables& t = kStatementGrammarTables;
  // Clearing comes first, so a descriptor field that is not assigned below reads as zero instead
  // of old pool contents.
  std::memset(d, 0, sizeof(*d));
  d->format_version = kGrammarFormatVersion;
  d->first_nonterminal = kGrammarFirstNonterminal;
  d->terminal_count = kGrammarTerminalCount;
  // Tables are linked by address and not copied, so the descriptor stays small and depends on the
  // generated tables remaining in place.
  d->prediction_entries = t.prediction_entries;
  d->right_sides = t.right_sides;
  d->production_start = t.production_start;
  d->production_lhs = t.production_lhs;
  d->prediction = t.prediction;
  d->row_displacement = t.row_displacement;
  d->action_kind = t.action_kind;
  d->action_operands = t.action_operands;
  d->operand_lists = t.operand_lists;
  d->symbol_text = t.symbol_text;
  d->symbol_offset = t.symbol_offset;
  d->symbol_order = t.symbol_order;
  d->terminal_class = t.terminal_class;
  d->symbol_code = t.symbol_code;
  d->expectation_index = t.expectation_index;
  d->expectation_lists = t.expectation_lists;
  d->header_word_a = kHeaderWordA;
  d->header_word_b = kHeaderWordB;
  d->expectation_entries = t.expectation_entries;
  d->production_count = t.production_count;
  d->nonterminal_count = t.nonterminal_count;
  d->action_count = t.action_count;
  d->right_side_entries = t.right_side_entries;
  d->operand_entries = t.operand_entries;
  d->symbol_text_bytes = t.symbol_text_bytes;
  d->terminal_class_count = kGrammarTerminalClassCount;
}

GrammarDescriptor* build_grammar_descriptor() {
  void* block = pool_alloc(module_globals().host_vector->step_pool, sizeof(GrammarDescriptor),
                           kDescriptorAllocationFlags);
  // The test must precede the fill, which writes to the block at once.
  if (block == nullptr) end_step_without_memory("the statement grammar");
  auto* descriptor = static_cast<GrammarDescriptor*>(block);
  fill_grammar_descriptor(descriptor);
  return descriptor;
}
