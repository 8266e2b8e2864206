/*
 * Turns the grammar's source into option lists with ready-made text around them. The constructor
 * finds each rule's shortest production and its first use on the way from the start rule, and the
 * later steps only read those results. option_lists picks the repeated rules, surroundings builds
 * the text on both sides of each, and add_option turns alternatives into keywords and completing
 * text. Rules are expanded to flat items first and rendered last, because a bounds action decides
 * the number written after it.
 */
#include "grammar_option_lists.h"

#include <cctype>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <utility>

#include "grammar_descriptor.h"
#include "frontend/statements/grammar_generator/grammar_reader.h"

namespace {

using grammar_generator::Grammar;
using grammar_generator::Item;
using grammar_generator::Production;

// Longer than any shortest derivation of the grammar: past it a rule
// derives itself without end.
constexpr int kMaxDerivationDepth = 200;
// The length of a rule with no sentence found yet. A small share of the range leaves room to add
// up several of them in one production without overflow.
constexpr int64_t kNoSentence = INT64_MAX / 64;

class GrammarSentences {
 public:
  explicit GrammarSentences(const Grammar& g) : g_(g), productions_of_(g.nonterminals.size()) {
    // Productions keep the grammar's order within each rule; is_repetition relies on it to find
    // the empty alternative last.
    for (size_t p = 0; p < g.productions.size(); ++p) productions_of_[g.productions[p].lhs].push_back(p);
    find_shortest_productions();
    find_paths_from_start();
  }

  std::vector<GrammarOptionList> option_lists() const {
    std::vector<GrammarOptionList> lists;
    for (size_t r = 0; r < g_.nonterminals.size(); ++r) {
      if (!is_repetition(static_cast<int>(r))) continue;
      GrammarOptionList list = surroundings(static_cast<int>(r));
      for (size_t p : productions_of_[r]) {
        const std::vector<Item>& items = g_.productions[p].items;
        // The empty alternative only ends the repetition, and items.end() - 1 below needs at least
        // one item.
        if (items.empty()) continue;
        // "( x_option )*": the options are the alternatives of x_option;
        // "( a | b )*": they are a and b themselves.
        const std::vector<Item> body(items.begin(), items.end() - 1);
        const int single = single_nonterminal(body);
        // A rule that is only a set of spellings stays whole: ( word )* with word : "A" | "B"
        // gives one option with the keywords A and B, not two options.
        if (single >= 0 && spellings(single).empty()) {
          for (size_t q : productions_of_[static_cast<size_t>(single)]) add_option(g_.productions[q].items, list);
        } else {
          add_option(body, list);
        }
      }
      if (!list.options.empty()) lists.push_back(std::move(list));
    }
    return lists;
  }

 private:
  // n : x n | ;  (the form a repeated group takes)
  bool is_repetition(int n) const {
    const std::vector<size_t>& ps = productions_of_[static_cast<size_t>(n)];
    if (ps.size() < 2 || !g_.productions[ps.back()].items.empty()) return false;
    // Each other alternative must end in the rule itself and hold something before it, so
    // option_lists can drop the last item and still have a body.
    for (size_t k = 0; k + 1 < ps.size(); ++k) {
      const std::vector<Item>& items = g_.productions[ps[k]].items;
      if (items.size() < 2 || items.back().kind != Item::Kind::kNonterminal || items.back().index != n) return false;
    }
    return true;
  }

  // Gives the one nonterminal among the items, passing over actions, or -1 when there is a
  // terminal, a second nonterminal or none.
  int single_nonterminal(const std::vector<Item>& items) const {
    int found = -1;
    for (const Item& it : items) {
      if (it.kind == Item::Kind::kAction) continue;
      if (it.kind != Item::Kind::kNonterminal || found >= 0) return -1;
      found = it.index;
    }
    return found;
  }

  // The terminals of a set of spellings: a rule each of whose alternatives
  // is one terminal. Empty for any other rule.
  std::vector<int> spellings(int n) const {
    std::vector<int> terminals;
    for (size_t p : productions_of_[static_cast<size_t>(n)]) {
      const std::vector<Item>& items = g_.productions[p].items;
      if (items.size() != 1 || items[0].kind != Item::Kind::kTerminal) return {};
      terminals.push_back(items[0].index);
    }
    return terminals;
  }

  bool is_keyword(int terminal) const {
    // Terminals count from 1, so a text sits at terminal - 1. Numbers up to
    // kGrammarTerminalClassCount are kinds of token, not words; the first character then rules out
    // signs such as "=".
    if (terminal <= kGrammarTerminalClassCount || terminal >= kGrammarEndSymbol) return false;
    const unsigned char first = static_cast<unsigned char>(g_.terminals[static_cast<size_t>(terminal) - 1][0]);
    return std::isalpha(first) || first == '_';
  }

  // An alternative that begins (after its actions) with a keyword or a set
  // of keyword spellings is an option.
  void add_option(const std::vector<Item>& items, GrammarOptionList& list) const {
    size_t k = 0;
    while (k < items.size() && items[k].kind == Item::Kind::kAction) ++k;
    if (k == items.size()) return;
    std::vector<int> words;
    if (items[k].kind == Item::Kind::kTerminal) words = {items[k].index};
    if (items[k].kind == Item::Kind::kNonterminal) words = spellings(items[k].index);
    GrammarOption option;
    for (int w : words)
      if (is_keyword(w)) option.keywords.push_back(written(w));
    // An alternative that starts with a name, a sign or a larger rule has no keyword to list it
    // under, so it is left out.
    if (option.keywords.empty()) return;
    std::vector<Item> rest;
    expand(items, k + 1, items.size(), rest, 0);
    option.rest = render(rest);
    list.options.push_back(std::move(option));
  }

  // ---- shortest sentences ----
  void find_shortest_productions() {
    length_.assign(g_.nonterminals.size(), kNoSentence);
    shortest_.assign(g_.nonterminals.size(), 0);
    // Repeats until no length drops, so the order of rules does not matter: with b : a "Y" and a :
    // "X", b gets 2 in the pass after a gets 1. A repeated rule gets 0 from its empty alternative
    // and so vanishes from shortest text.
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t p = 0; p < g_.productions.size(); ++p) {
        int64_t length = 0;
        for (const Item& it : g_.productions[p].items) {
          if (it.kind == Item::Kind::kTerminal) length += 1;
          if (it.kind == Item::Kind::kNonterminal) length += length_[static_cast<size_t>(it.index)];
        }
        const size_t lhs = static_cast<size_t>(g_.productions[p].lhs);
        if (length < length_[lhs]) {
          length_[lhs] = length;
          shortest_[lhs] = p;
          changed = true;
        }
      }
    }
  }

  // The terminals and actions of the shortest sentence of items[from, to).
  void expand(const std::vector<Item>& items, size_t from, size_t to, std::vector<Item>& out, int depth) const {
    if (depth > kMaxDerivationDepth) throw std::runtime_error("a rule of the grammar derives no sentence");
    for (size_t k = from; k < to; ++k) {
      // Actions are kept along with terminals, since render takes a number's lower bound from
      // them.
      if (items[k].kind != Item::Kind::kNonterminal) {
        out.push_back(items[k]);
        continue;
      }
      const Production& p = g_.productions[shortest_[static_cast<size_t>(items[k].index)]];
      expand(p.items, 0, p.items.size(), out, depth + 1);
    }
  }

  // ---- the way from the start rule to each rule ----
  struct Use {
    size_t production;
    size_t position;  // of the rule in the production's items
  };

  void find_paths_from_start() {
    used_in_.assign(g_.nonterminals.size(), Use{SIZE_MAX, 0});
    std::deque<int> work{0};
    std::vector<bool> seen(g_.nonterminals.size(), false);
    // The search is breadth first, so each rule keeps a use with the fewest steps from rule 0.
    // Marking a rule when it is found keeps that first use and stops recursive rules from looping.
    seen[0] = true;
    while (!work.empty()) {
      const int n = work.front();
      work.pop_front();
      for (size_t p : productions_of_[static_cast<size_t>(n)]) {
        const std::vector<Item>& items = g_.productions[p].items;
        for (size_t k = 0; k < items.size(); ++k) {
          if (items[k].kind != Item::Kind::kNonterminal || seen[static_cast<size_t>(items[k].index)]) continue;
          seen[static_cast<size_t>(items[k].index)] = true;
          used_in_[static_cast<size_t>(items[k].index)] = {p, k};
          work.push_back(items[k].index);
        }
      }
    }
  }

  // What leads from a statement's first word to rule n, and what ends the
  // statement after it, each the shortest the grammar allows.
  GrammarOptionList surroundings(int n) const {
    std::vector<Item> before, after;
    // Climbs from n to the start rule, so n must be reachable from it: an unreached rule has no
    // valid production in used_in_.
    while (n != 0) {
      const Use use = used_in_[static_cast<size_t>(n)];
      const std::vector<Item>& items = g_.productions[use.production].items;
      std::vector<Item> lead, tail;
      expand(items, 0, use.position, lead, 0);
      expand(items, use.position + 1, items.size(), tail, 0);
      // Each pass is one level further out, so its lead goes in front of the text so far and its
      // tail behind. For s : "MODEL" list ";" the first pass puts MODEL before the list and the
      // semicolon after it.
      before.insert(before.begin(), lead.begin(), lead.end());
      after.insert(after.end(), tail.begin(), tail.end());
      n = g_.productions[use.production].lhs;
    }
    return {render(before), render(after), {}};
  }

  // ---- text ----
  // A keyword as a program writes it: a second spelling without its "$".
  std::string written(int terminal) const {
    std::string text = g_.terminals[static_cast<size_t>(terminal) - 1];
    // The length check keeps a lone "$" from becoming empty.
    if (text.size() > 1 && text.back() == '$') text.pop_back();
    return text;
  }

  std::string render(const std::vector<Item>& items) const {
    std::string text;
    int32_t lowest = 1;  // a number's value, from the bounds before it
    for (const Item& it : items) {
      if (it.kind == Item::Kind::kAction) {
        const grammar_generator::Action& a = g_.actions[static_cast<size_t>(it.index) - 1];
        // A bound holds until the next number: after a first operand of 0 the next integer is
        // written 0, and a later one without bounds is 1 again.
        if (a.kind == kActionBounds) lowest = a.operands[0];
        continue;
      }
      std::string word = value(it.index, lowest);
      if (it.index == kTerminalInteger || it.index == kTerminalNumber) lowest = 1;
      if (word.empty()) continue;
      if (!text.empty()) text += ' ';
      text += word;
    }
    return text;
  }

  std::string value(int terminal, int32_t number) const {
    switch (terminal) {
      case kTerminalEndOfStatement: return ";";
      case kTerminalName: return "age";
      case kTerminalQuotedString: return "'a'";
      case kTerminalInteger:
      case kTerminalNumber: return std::to_string(number);
      case kTerminalCompoundName: return "a.b";
      case kTerminalFormat: return "best8.";
      case kTerminalDate: return "'1jan2020'd";
      case kTerminalTime: return "'10:30't";
      case kTerminalDateTime: return "'1jan2020:10:30'dt";
      case kTerminalMissing: return ".";
      case kTerminalNameLiteral: return "'age'n";
      case kTerminalDataSetName: return "lung";
      case kGrammarEndSymbol: return "";
      default:
        // A new token kind needs its own case above; without one this throws instead of writing
        // the kind's name into a statement.
        if (terminal <= kGrammarTerminalClassCount)
          throw std::runtime_error("no value is written for the terminal " +
                                   g_.terminals[static_cast<size_t>(terminal) - 1]);
        return written(terminal);
    }
  }

  // Held by reference, so the grammar must outlive this object; grammar_option_lists keeps it in a
  // local variable.
  const Grammar& g_;
  std::vector<std::vector<size_t>> productions_of_;
  std::vector<int64_t> length_;
  std::vector<size_t> shortest_;
  std::vector<Use> used_in_;
};

}  // namespace

std::vector<GrammarOptionList> grammar_option_lists(const std::string& grammar_source, const std::string& vocabulary) {
  const Grammar g = grammar_generator::read_grammar(grammar_source, vocabulary);
  return GrammarSentences(g).option_lists();
}
