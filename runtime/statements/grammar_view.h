// A checked view of the module's GrammarDescriptor. Every index the parser
// follows is checked once, when the view is made, so that a damaged
// descriptor is refused with a message instead of being read out of bounds.
// Symbol texts, right-hand sides and actions are read in the descriptor
// itself, which outlives the view: the view is made at every step, and what
// it holds of its own is kept small, for each fresh page of memory costs a
// page fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_descriptor.h"

namespace rt {

struct GrammarAction {
  uint16_t kind;
  std::span<const uint16_t> operand_words;  // in the descriptor

  // Operand k, read as a signed 16-bit value; 0 past the last.
  int32_t operand(size_t k) const {
    return k < operand_words.size() ? static_cast<int16_t>(operand_words[k]) : 0;
  }
};

class GrammarView {
 public:
  // Throws std::runtime_error naming what is wrong with the descriptor.
  explicit GrammarView(const GrammarDescriptor* descriptor);

  // The text of terminal s, from 1 to kGrammarTerminalCount.
  std::string_view symbol(int s) const {
    const uint16_t at = d_->symbol_offset[s - 1];
    return {reinterpret_cast<const char*>(d_->symbol_text + at + 1), d_->symbol_text[at]};
  }
  int nonterminal_count() const { return nonterminals_; }

  // The keyword symbol a word stands for (its own text, else its second
  // spelling with "$"), or 0.
  int keyword(std::string_view upper_word) const;
  // Punctuation symbols and the symbol of each.
  const std::vector<std::string>& punctuation() const { return punctuation_; }
  int punctuation_symbol(std::string_view text) const;

  // The production predicted for nonterminal n before terminal t, or -1.
  int predict(int n, int t) const;
  // A production's right-hand side, in the order it is pushed.
  std::span<const uint16_t> right_side(int p) const {
    const uint16_t at = d_->production_start[p];
    return {d_->right_sides + at + 1, d_->right_sides[at]};
  }
  GrammarAction action(int a) const;
  // The terminals of a shortest sentence of nonterminal n (empty when n
  // can derive nothing).
  std::vector<int> expectation(int n) const;
  // The productions of nonterminal n, in grammar order, and whether n can
  // derive the empty sentence.
  std::span<const int> productions_of(int n) const {
    return std::span<const int>(productions_by_left_side_).subspan(production_start_[n],
                                                                   production_start_[n + 1] - production_start_[n]);
  }
  bool nullable(int n) const { return nullable_[n] != 0; }

 private:
  void check_tables();
  void index_keywords();
  void find_nullable_nonterminals();
  // The text an entry of the keyword table answers to: its symbol's text,
  // without the "$" for a second spelling.
  std::string_view keyword_text(uint16_t entry) const;
  // The slot of the keyword table that holds `word`, or the empty slot where
  // it would go.
  size_t keyword_slot(std::string_view word) const;

  const GrammarDescriptor* d_;
  int nonterminals_ = 0;
  // The keywords, by open addressing on a hash of their text: each slot is 0
  // (empty) or a symbol number, with kSecondSpelling set for the entry of a
  // second spelling under its word without the "$".
  static constexpr uint16_t kSecondSpelling = 0x8000;
  std::vector<uint16_t> keyword_slots_;
  std::vector<std::string> punctuation_;
  std::vector<int> punctuation_symbols_;  // the symbol of punctuation_[k]
  // The productions of nonterminal n are productions_by_left_side_[k] for
  // k from production_start_[n] up to production_start_[n + 1].
  std::vector<int> productions_by_left_side_;
  std::vector<size_t> production_start_;
  std::vector<char> nullable_;
};

}  // namespace rt
