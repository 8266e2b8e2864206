/*
 * Turns a grammar into the tables of a predictive parser. The nullable, FIRST and FOLLOW sets come
 * first; they give each nonterminal a sparse row of predictions, and the rows are then packed into
 * one shared array. Productions, actions, symbol texts and shortest sentences become flat lists
 * beside it. The builders append to one GrammarTables and number productions and nonterminals by
 * their position in the grammar, which is how the tables refer to each other. They also record the
 * entry counts, so the padding has to come after them. Conflicts and overfull tables end the work
 * with a GrammarError.
 */
#include "frontend/statements/grammar_generator/ll1_tables.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <map>

#include "grammar_descriptor.h"

namespace grammar_generator {
namespace {

using TerminalSet = std::bitset<kGrammarTerminalCount + 1>;

// The three vectors are indexed by nonterminal. Terminal numbers start at 1 and are used directly
// as bit numbers, hence the extra bit in TerminalSet.
struct Analysis {
  std::vector<bool> nullable;
  std::vector<TerminalSet> first;
  std::vector<TerminalSet> follow;
};

// FIRST of items[from..], and whether all of them can derive nothing.
bool sequence_first(const Analysis& a, const std::vector<Item>& items, size_t from, TerminalSet& out) {
  for (size_t k = from; k < items.size(); ++k) {
    const Item& it = items[k];
    // Actions consume no input, so they neither end the scan nor add a terminal.
    if (it.kind == Item::Kind::kAction) continue;
    if (it.kind == Item::Kind::kTerminal) {
      out.set(it.index);
      return false;
    }
    // A nullable nonterminal lets the scan go on: for A "x" with A nullable and FIRST(A) = {y},
    // out gains y and x and the result is false.
    out |= a.first[it.index];
    if (!a.nullable[it.index]) return false;
  }
  return true;
}

// Repeats whole passes until one changes nothing; the sets only grow and are bounded by the
// terminal count, so both loops end. FOLLOW of the start symbol is not seeded with an end of
// input, which therefore counts only where a production names it as a terminal.
Analysis analyse(const Grammar& g) {
  size_t n = g.nonterminals.size();
  Analysis a{std::vector<bool>(n, false), std::vector<TerminalSet>(n), std::vector<TerminalSet>(n)};
  for (bool changed = true; changed;) {
    changed = false;
    for (const Production& p : g.productions) {
      TerminalSet f;
      bool nullable = sequence_first(a, p.items, 0, f);
      if ((a.first[p.lhs] | f) != a.first[p.lhs]) {
        a.first[p.lhs] |= f;
        changed = true;
      }
      if (nullable && !a.nullable[p.lhs]) {
        a.nullable[p.lhs] = true;
        changed = true;
      }
    }
  }
  // Relies on the finished FIRST and nullable sets. When the rest of a production can vanish, the
  // followers of its left side also follow items[k]: with S : A "x" and A : "y" B, x enters
  // FOLLOW(A) and from there FOLLOW(B).
  for (bool changed = true; changed;) {
    changed = false;
    for (const Production& p : g.productions)
      for (size_t k = 0; k < p.items.size(); ++k) {
        if (p.items[k].kind != Item::Kind::kNonterminal) continue;
        int b = p.items[k].index;
        TerminalSet f;
        if (sequence_first(a, p.items, k + 1, f)) f |= a.follow[p.lhs];
        if ((a.follow[b] | f) != a.follow[b]) {
          a.follow[b] |= f;
          changed = true;
        }
      }
  }
  return a;
}

std::string describe_production(const Grammar& g, int p) {
  std::string text = g.nonterminals[g.productions[p].lhs] + " :";
  for (const Item& it : g.productions[p].items) {
    if (it.kind == Item::Kind::kTerminal) text += " \"" + g.terminals[it.index - 1] + "\"";
    if (it.kind == Item::Kind::kNonterminal) text += " " + g.nonterminals[it.index];
  }
  if (g.productions[p].source_line > 0) text += " (line " + std::to_string(g.productions[p].source_line) + ")";
  return text;
}

// Per nonterminal: terminal -> signed entry (+(p + 1) by FIRST, -(p + 1)
// for a production chosen because it derives nothing before a follower).
std::vector<std::map<int, int>> predict(const Grammar& g, const Analysis& a) {
  std::vector<std::map<int, int>> rows(g.nonterminals.size());
  auto enter = [&](int lhs, int t, int p, int entry) {
    // emplace keeps the earlier entry, so a different second one means that two productions
    // compete for the terminal. The same entry twice is accepted; a nullable production with t in
    // both FIRST and FOLLOW produces that.
    auto [it, fresh] = rows[lhs].emplace(t, entry);
    if (!fresh && it->second != entry) {
      int other = std::abs(it->second) - 1;
      throw GrammarError("the grammar is not LL(1): nonterminal " + g.nonterminals[lhs] +
                         " with the next word \"" + g.terminals[t - 1] + "\" could begin both\n  " +
                         describe_production(g, other) + "\n  " + describe_production(g, p));
    }
  };
  for (size_t p = 0; p < g.productions.size(); ++p) {
    const Production& prod = g.productions[p];
    TerminalSet f;
    bool nullable = sequence_first(a, prod.items, 0, f);
    int entry = static_cast<int>(p) + 1;
    for (int t = 1; t <= kGrammarTerminalCount; ++t)
      if (f.test(t)) enter(prod.lhs, t, static_cast<int>(p), entry);
    if (!nullable) continue;
    // Only a production with no items besides actions gets the negative sign. If production 4 is
    // blank its entry is -5; if it holds one nullable nonterminal, its entry is 5 for followers
    // too. The offset of one keeps 0 free for unused cells and gives production 0 a sign.
    bool derives_nothing = std::none_of(prod.items.begin(), prod.items.end(),
                                        [](const Item& it) { return it.kind != Item::Kind::kAction; });
    for (int t = 1; t <= kGrammarTerminalCount; ++t)
      if (a.follow[prod.lhs].test(t)) enter(prod.lhs, t, static_cast<int>(p), derives_nothing ? -entry : entry);
  }
  // pack_rows reads the first key of each row, so an empty row must not get past this point.
  for (size_t n = 0; n < rows.size(); ++n)
    if (rows[n].empty())
      throw GrammarError("nonterminal " + g.nonterminals[n] + " can never be chosen: nothing can follow it");
  return rows;
}

// Overlays the rows into one table (first fit, widest rows first).
void pack_rows(const std::vector<std::map<int, int>>& rows, GrammarTables& t) {
  std::vector<int> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Wide rows are hardest to place and go first, while narrow ones fill the gaps. The stable sort
  // keeps the layout the same from run to run for rows of equal width.
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return rows[x].size() > rows[y].size(); });
  std::vector<int16_t> table;
  std::vector<bool> used;
  t.row_displacement.assign(rows.size(), 0);
  for (int n : order) {
    const auto& row = rows[n];
    int lowest = row.begin()->first;
    // The first displacement tried puts the row's lowest terminal in cell 0. A row with terminals
    // 5 and 7 tries -5 (cells 0 and 2), then -4 (cells 1 and 3), and so on. Cells past the end
    // count as free, so the search ends.
    for (int d = -lowest;; ++d) {
      bool fits = std::all_of(row.begin(), row.end(), [&](const auto& e) {
        size_t at = static_cast<size_t>(d + e.first);
        return at >= used.size() || !used[at];
      });
      if (!fits) continue;
      if (d > SHRT_MAX) throw GrammarError("the prediction table is too large");
      // A cell does not say which row owns it, so terminal + displacement may land on another
      // row's entry. The left side of the entry's production identifies the owner.
      for (const auto& [terminal, entry] : row) {
        size_t at = static_cast<size_t>(d + terminal);
        if (at >= used.size()) {
          used.resize(at + 1, false);
          table.resize(at + 1, 0);
        }
        used[at] = true;
        table[at] = static_cast<int16_t>(entry);
      }
      t.row_displacement[n] = static_cast<int16_t>(d);
      break;
    }
  }
  if (table.size() > 65535) throw GrammarError("the prediction table is too large");
  t.prediction = std::move(table);
  t.prediction_entries = static_cast<uint16_t>(t.prediction.size());
}

// A shortest sentence of every nonterminal (terminals only).
void build_expectations(const Grammar& g, const Analysis& a, GrammarTables& t) {
  // Small enough that adding two such lengths cannot overflow an int.
  const int unreachable = INT_MAX / 4;
  std::vector<int> length(g.nonterminals.size(), unreachable);
  std::vector<int> best(g.nonterminals.size(), -1);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t p = 0; p < g.productions.size(); ++p) {
      int total = 0;
      for (const Item& it : g.productions[p].items) {
        if (it.kind == Item::Kind::kTerminal) total += 1;
        if (it.kind == Item::Kind::kNonterminal) total = std::min(unreachable, total + length[it.index]);
      }
      int lhs = g.productions[p].lhs;
      if (total < length[lhs]) {
        length[lhs] = total;
        best[lhs] = static_cast<int>(p);
        changed = true;
      }
    }
  }
  t.expectation_lists = {0};  // entry 0: the empty list
  t.expectation_index.assign(g.nonterminals.size(), 0);
  for (size_t n = 0; n < g.nonterminals.size(); ++n) {
    // Nullable nonterminals keep index 0, the empty list.
    if (a.nullable[n]) continue;
    if (length[n] >= unreachable)
      throw GrammarError("nonterminal " + g.nonterminals[n] + " derives no sentence");
    std::vector<uint16_t> sentence;
    // An explicit stack of (nonterminal, next item) expands the best productions from left to
    // right. The length check above ensures that best is set for each nonterminal reached.
    std::vector<std::pair<int, int>> work{{static_cast<int>(n), 0}};
    while (!work.empty()) {
      if (work.size() > 1000) throw GrammarError("nonterminal " + g.nonterminals[n] + " has no finite sentence");
      auto [nt, k] = work.back();
      const auto& items = g.productions[best[nt]].items;
      if (static_cast<size_t>(k) == items.size()) {
        work.pop_back();
        continue;
      }
      // Advance the parent before pushing a child, since back() then refers to the child.
      ++work.back().second;
      if (items[k].kind == Item::Kind::kTerminal) sentence.push_back(static_cast<uint16_t>(items[k].index));
      if (items[k].kind == Item::Kind::kNonterminal) work.push_back({items[k].index, 0});
    }
    // Each list is its length followed by its terminals: the first sentence, say 12 40, is stored
    // at index 1 as 2 12 40, and the next starts at 4.
    t.expectation_index[n] = static_cast<uint16_t>(t.expectation_lists.size());
    t.expectation_lists.push_back(static_cast<uint16_t>(sentence.size()));
    t.expectation_lists.insert(t.expectation_lists.end(), sentence.begin(), sentence.end());
  }
  t.expectation_entries = static_cast<uint16_t>(t.expectation_lists.size());
}

// Each right side is stored as its length and then its items in reverse, so pushing them in stored
// order leaves the leftmost item on top of a stack.
void build_productions(const Grammar& g, GrammarTables& t) {
  for (const Production& p : g.productions) {
    t.production_start.push_back(static_cast<uint16_t>(t.right_sides.size()));
    t.production_lhs.push_back(static_cast<uint16_t>(p.lhs));
    t.right_sides.push_back(static_cast<uint16_t>(p.items.size()));
    for (auto it = p.items.rbegin(); it != p.items.rend(); ++it) {
      switch (it->kind) {
        case Item::Kind::kTerminal:
          t.right_sides.push_back(static_cast<uint16_t>(it->index));
          break;
        case Item::Kind::kNonterminal:
          t.right_sides.push_back(static_cast<uint16_t>(kGrammarFirstNonterminal + it->index));
          break;
        case Item::Kind::kAction:
          // The negated index wraps to 16 bits: action 3 becomes 65533, which is -3 when read as
          // int16_t.
          t.right_sides.push_back(static_cast<uint16_t>(-it->index));
          break;
      }
    }
  }
  // Starts are narrowed inside the loop; a total within this limit proves that none of them
  // wrapped.
  if (t.right_sides.size() > 65535) throw GrammarError("too many right-hand-side items");
  t.right_side_entries = static_cast<uint16_t>(t.right_sides.size());
}

// Actions with equal operands share one list: two with operands 4 and 7 both point to a single 2 4
// 7.
void build_actions(const Grammar& g, GrammarTables& t) {
  std::map<std::vector<int32_t>, uint16_t> shared;
  for (const Action& a : g.actions) {
    t.action_kind.push_back(a.kind);
    if (a.operands.empty()) {
      t.action_operands.push_back(kNoOperands);
      continue;
    }
    auto it = shared.find(a.operands);
    if (it == shared.end()) {
      uint16_t at = static_cast<uint16_t>(t.operand_lists.size());
      t.operand_lists.push_back(static_cast<uint16_t>(a.operands.size()));
      for (int32_t v : a.operands) t.operand_lists.push_back(static_cast<uint16_t>(v));
      it = shared.emplace(a.operands, at).first;
    }
    t.action_operands.push_back(it->second);
  }
  t.operand_entries = static_cast<uint16_t>(t.operand_lists.size());
}

void build_symbols(const Grammar& g, GrammarTables& t) {
  for (size_t s = 0; s < g.terminals.size(); ++s) {
    const std::string& text = g.terminals[s];
    t.symbol_offset.push_back(static_cast<uint16_t>(t.symbol_text.size()));
    t.symbol_text.push_back(static_cast<uint8_t>(text.size()));
    t.symbol_text.insert(t.symbol_text.end(), text.begin(), text.end());
    t.symbol_order.push_back(static_cast<uint16_t>(s + 1));
    int symbol = static_cast<int>(s) + 1;
    uint8_t cls = kClassCodeOther;
    if (symbol >= kTerminalName && symbol <= kTerminalMissing) cls = kClassCodeValue;
    // Tested last, so the end class wins over the value class.
    if (symbol == kGrammarEndSymbol) cls = kClassCodeEnd;
    t.terminal_class.push_back(cls);
    static const std::map<int, uint8_t> parser_codes = {
        {kTerminalName, 1}, {kTerminalQuotedString, 2}, {kTerminalInteger, 2},
        {kTerminalNumber, 4}, {kTerminalCompoundName, 5}, {kTerminalFormat, 3}};
    auto code = parser_codes.find(symbol);
    // Terminals without a parser code of their own fall back to their class. The nonterminals'
    // codes are appended after the terminals' below.
    t.symbol_code.push_back(code != parser_codes.end() ? code->second : cls);
  }
  t.symbol_text_bytes = static_cast<uint16_t>(t.symbol_text.size());
  // Nonterminals: the start symbol is marked like the end symbol.
  for (size_t n = 0; n < g.nonterminals.size(); ++n) t.symbol_code.push_back(n == 0 ? kClassCodeEnd : 0);
}

// Rounds up to whole 32-byte blocks and gives an empty table one block of zeros: with 16-bit
// entries, 17 become 32, 16 stay 16 and 0 become 16.
template <class T>
void pad_to_32_bytes(std::vector<T>& v) {
  size_t per = 32 / sizeof(T);
  v.resize((v.size() + per - 1) / per * per + (v.empty() ? per : 0), 0);
}

}  // namespace

GrammarTables build_tables(const Grammar& g) {
  // Keeps nonterminal codes positive as int16_t, apart from the negated action codes.
  if (kGrammarFirstNonterminal + g.nonterminals.size() > 32767)
    throw GrammarError("too many nonterminals");
  Analysis a = analyse(g);
  GrammarTables t;
  build_productions(g, t);
  pack_rows(predict(g, a), t);
  build_actions(g, t);
  build_symbols(g, t);
  build_expectations(g, a, t);
  pad_to_32_bytes(t.right_sides);
  pad_to_32_bytes(t.production_start);
  pad_to_32_bytes(t.production_lhs);
  pad_to_32_bytes(t.prediction);
  pad_to_32_bytes(t.row_displacement);
  pad_to_32_bytes(t.action_kind);
  pad_to_32_bytes(t.action_operands);
  pad_to_32_bytes(t.operand_lists);
  pad_to_32_bytes(t.symbol_text);
  pad_to_32_bytes(t.symbol_offset);
  pad_to_32_bytes(t.symbol_order);
  pad_to_32_bytes(t.terminal_class);
  pad_to_32_bytes(t.symbol_code);
  pad_to_32_bytes(t.expectation_index);
  pad_to_32_bytes(t.expectation_lists);
  return t;
}

}  // namespace grammar_generator
