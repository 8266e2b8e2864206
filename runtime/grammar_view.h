// A checked view of the module's GrammarDescriptor. Every index the parser
// follows is checked once, when the view is made, so that a damaged
// descriptor is refused with a message instead of being read out of bounds.
// Right-hand sides and action operands are read in the descriptor itself,
// which outlives the view.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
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

  const std::string& symbol(int s) const { return symbols_[s - 1]; }
  int nonterminal_count() const { return nonterminals_; }

  // The keyword symbol a word stands for (its own text, else its second
  // spelling with "$"), or 0.
  int keyword(const std::string& upper_word) const;
  // Punctuation symbols and the symbol of each.
  const std::vector<std::string>& punctuation() const { return punctuation_; }
  int punctuation_symbol(const std::string& text) const;

  // The production predicted for nonterminal n before terminal t, or -1.
  int predict(int n, int t) const;
  // A production's right-hand side, in the order it is pushed.
  std::span<const uint16_t> right_side(int p) const { return right_sides_[p]; }
  const GrammarAction& action(int a) const { return actions_[a - 1]; }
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
  void find_nullable_nonterminals();

  const GrammarDescriptor* d_;
  int nonterminals_ = 0;
  std::vector<std::string> symbols_;
  std::unordered_map<std::string, int> keywords_;
  std::vector<std::string> punctuation_;
  std::unordered_map<std::string, int> punctuation_symbols_;
  std::vector<std::span<const uint16_t>> right_sides_;
  std::vector<GrammarAction> actions_;
  // The productions of nonterminal n are productions_by_left_side_[k] for
  // k from production_start_[n] up to production_start_[n + 1].
  std::vector<int> productions_by_left_side_;
  std::vector<size_t> production_start_;
  std::vector<char> nullable_;
};

}  // namespace rt
