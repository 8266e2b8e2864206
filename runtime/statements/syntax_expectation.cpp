/*
 * Walks a parse stack from the top down and turns the terminals that can come next into words for
 * a message. expected_words hands each stack item to an ExpectationCollector, which expands
 * nonterminals recursively through their productions; the walk ends at the first item that cannot
 * derive nothing. The candidates are then sorted by rank, given their display text, rid of
 * repeated words and cut at the limit.
 */
#include "statements/syntax_expectation.h"

#include <algorithm>
#include <set>

namespace rt {
namespace {

// The order in which a message names what was expected.
enum class WordRank { kPunctuation, kTokenKind, kKeyword, kAlternativeSpelling };

struct Candidate {
  int terminal;
  WordRank rank;
};

// Stack and production items share one 16-bit space: a set top bit marks an action (0x8001 is
// one), and the rest are terminals below kGrammarFirstNonterminal and nonterminals from there up.
bool is_action(uint16_t item) { return static_cast<int16_t>(item) < 0; }
bool is_nonterminal(uint16_t item) { return !is_action(item) && item >= kGrammarFirstNonterminal; }

// A set of spellings of one keyword: two or more productions, each one
// terminal alone. The first production is the keyword itself.
bool is_spelling_set(const GrammarView& g, int n) {
  const std::span<const int> productions = g.productions_of(n);
  return productions.size() >= 2 && std::all_of(productions.begin(), productions.end(), [&](int p) {
           const std::span<const uint16_t> items = g.right_side(p);
           return items.size() == 1 && !is_action(items[0]) && !is_nonterminal(items[0]);
         });
}

class ExpectationCollector {
 public:
  explicit ExpectationCollector(const GrammarView& g)
      : g_(g), visited_(static_cast<size_t>(g.nonterminal_count()), 0) {}

  // Adds what item can begin with; true when it can also derive nothing,
  // so that the item below it on the stack can come next too.
  bool add_item(uint16_t item, bool alternative = false) {
    // An action takes no token from the input, so whatever lies below it can still come next.
    if (is_action(item)) return true;
    if (is_nonterminal(item)) {
      const int n = item - kGrammarFirstNonterminal;
      add_first_terminals(n);
      // Asked even when n was visited before: the repeat adds no terminals, but the walk must
      // still learn whether it may go past this item.
      return g_.nullable(n);
    }
    add_terminal(item, alternative);
    return false;
  }

  std::vector<Candidate> take() { return std::move(found_); }

 private:
  void add_first_terminals(int n) {
    // Marked before its productions are expanded, so that a rule that refers to itself, directly
    // or through others, ends the recursion.
    if (visited_[n] != 0) return;
    visited_[n] = 1;
    const bool spellings = is_spelling_set(g_, n);
    const std::span<const int> productions = g_.productions_of(n);
    for (size_t k = 0; k < productions.size(); ++k) {
      // Right sides are stored in the order they are pushed: last item first.
      const std::span<const uint16_t> items = g_.right_side(productions[k]);
      for (auto item = items.rbegin(); item != items.rend(); ++item)
        if (!add_item(*item, spellings && k > 0)) break;
    }
  }

  void add_terminal(int t, bool alternative) {
    WordRank rank = rank_of(t, alternative);
    // A terminal reached by several paths is kept once with its best rank: one met first as an
    // alternative spelling and later as a plain keyword is listed with the keywords.
    for (Candidate& c : found_)
      if (c.terminal == t) {
        c.rank = std::min(c.rank, rank);
        return;
      }
    found_.push_back({t, rank});
  }

  WordRank rank_of(int t, bool alternative) const {
    if (t == kTerminalEndOfStatement) return WordRank::kPunctuation;
    if (t <= kGrammarTerminalClassCount || t == kGrammarEndSymbol) return WordRank::kTokenKind;
    const std::string_view text = g_.symbol(t);
    if (g_.punctuation_symbol(text) == t) return WordRank::kPunctuation;
    // The length test keeps a symbol that is just "$" from counting as an alternative spelling.
    if (alternative || (text.size() > 1 && text.back() == '$')) return WordRank::kAlternativeSpelling;
    return WordRank::kKeyword;
  }

  const GrammarView& g_;
  std::vector<char> visited_;
  std::vector<Candidate> found_;
};

}  // namespace

std::string display_terminal(const GrammarView& g, int t) {
  switch (t) {
    case kTerminalEndOfStatement: return "\";\"";
    case kTerminalName: return "a name";
    case kTerminalQuotedString: return "a quoted string";
    case kTerminalInteger: return "an integer";
    case kTerminalNumber: return "a number";
    case kTerminalCompoundName: return "a two-level name";
    case kTerminalFormat: return "a format";
    case kTerminalDate: return "a date constant";
    case kTerminalTime: return "a time constant";
    case kTerminalDateTime: return "a datetime constant";
    case kTerminalMissing: return "a missing value";
    case kTerminalNameLiteral: return "a name literal";
    case kTerminalDataSetName: return "a data set name";
    case kGrammarEndSymbol: return "the end of the statement";
    default: {
      std::string text(g.symbol(t));
      // A symbol MODEL$ is shown as "MODEL", so two terminals can end up with the same text;
      // expected_words drops the second.
      if (text.size() > 1 && text.back() == '$') text.pop_back();
      return "\"" + text + "\"";
    }
  }
}

ExpectedWords expected_words(const GrammarView& g, const std::vector<uint16_t>& stack, size_t limit) {
  ExpectationCollector collector(g);
  for (auto item = stack.rbegin(); item != stack.rend() && collector.add_item(*item); ++item) {
  }
  std::vector<Candidate> found = collector.take();
  // Stable, so that within one rank the words found nearer the top of the stack stay first.
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
  ExpectedWords out;
  std::set<std::string> named;
  for (const Candidate& c : found) {
    std::string word = display_terminal(g, c.terminal);
    if (!named.insert(word).second) continue;
    // Tested after the duplicate check, so that only a further distinct word sets `more`: with a
    // limit of 2, the words A, B, A leave it false.
    if (out.words.size() == limit) {
      out.more = true;
      break;
    }
    out.words.push_back(std::move(word));
  }
  return out;
}

}  // namespace rt
