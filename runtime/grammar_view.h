// A checked view of the module's GrammarDescriptor. Every index the parser
// follows is checked once, when the view is made, so that a damaged
// descriptor is refused with a message instead of being read out of bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "grammar_descriptor.h"

namespace rt {

struct GrammarAction {
  uint16_t kind;
  std::vector<int32_t> operands;  // read as signed 16-bit values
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
  const std::vector<uint16_t>& right_side(int p) const { return right_sides_[p]; }
  const GrammarAction& action(int a) const { return actions_[a - 1]; }
  // The terminals of a shortest sentence of nonterminal n (empty when n
  // can derive nothing).
  std::vector<int> expectation(int n) const;
  // The productions of nonterminal n, in grammar order, and whether n can
  // derive the empty sentence.
  const std::vector<int>& productions_of(int n) const { return productions_of_[n]; }
  bool nullable(int n) const { return nullable_[n] != 0; }

 private:
  void find_nullable_nonterminals();

  const GrammarDescriptor* d_;
  int nonterminals_ = 0;
  std::vector<std::string> symbols_;
  std::unordered_map<std::string, int> keywords_;
  std::vector<std::string> punctuation_;
  std::unordered_map<std::string, int> punctuation_symbols_;
  std::vector<std::vector<uint16_t>> right_sides_;
  std::vector<GrammarAction> actions_;
  std::vector<std::vector<int>> productions_of_;
  std::vector<char> nullable_;
};

}  // namespace rt
