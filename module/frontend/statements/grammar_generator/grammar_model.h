// The statement grammar as the generator holds it: the vocabulary of
// terminals, the nonterminals with their productions, and the actions.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace grammar_generator {

// A fault in the grammar source or in the grammar itself (an LL(1)
// conflict, an unknown symbol, ...). The message names what is wrong.
struct GrammarError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One right-hand-side item: a terminal (1 to terminal count), a nonterminal
// (0 up) or an action (1 up).
struct Item {
  enum class Kind { kTerminal, kNonterminal, kAction };
  Kind kind;
  int index;
};

struct Production {
  int lhs;
  std::vector<Item> items;  // in source order
  int source_line;
};

struct Action {
  uint16_t kind;
  std::vector<int32_t> operands;
  bool operator<(const Action& o) const {
    return kind != o.kind ? kind < o.kind : operands < o.operands;
  }
};

struct Grammar {
  std::vector<std::string> terminals;     // terminals[t - 1] is symbol t
  std::vector<std::string> nonterminals;  // nonterminal 0 is the start symbol
  std::vector<Production> productions;    // grouped by lhs, in nonterminal order
  std::vector<Action> actions;            // actions[a - 1] is action a
};

// Symbol numbers of the vocabulary that the generator relies on.
inline constexpr int kEndOfStatementSymbol = 1;  // "ENDJB"
inline constexpr int kTerminalClassCount = 19;

}  // namespace grammar_generator
