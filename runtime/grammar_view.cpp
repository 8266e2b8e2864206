/*
 * Turns a raw grammar descriptor into the lookups a table-driven parser needs: spelling to symbol,
 * nonterminal and terminal to production, and nonterminal to expected terminals. The constructor
 * validates and indexes in dependency order and throws at the first defect, so a view that exists
 * has passed all its checks. Prediction entries are the exception: predict() judges them at each
 * lookup. Symbols and actions count from 1, productions and nonterminal arguments from 0, which is
 * why a failed lookup answers 0 for a symbol but -1 for a production.
 */
#include "grammar_view.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace rt {
namespace {

[[noreturn]] void damaged(const std::string& what) {
  throw std::runtime_error("the statement grammar is damaged: " + what);
}

bool is_punctuation(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

}  // namespace

GrammarView::GrammarView(const GrammarDescriptor* d) : d_(d) {
  if (d == nullptr) damaged("no descriptor");
  if (d->format_version != kGrammarFormatVersion || d->first_nonterminal != kGrammarFirstNonterminal ||
      d->terminal_count != kGrammarTerminalCount)
    damaged("unknown format");
  for (const void* table : {static_cast<const void*>(d->right_sides), static_cast<const void*>(d->production_start),
                            static_cast<const void*>(d->production_lhs), static_cast<const void*>(d->prediction),
                            static_cast<const void*>(d->row_displacement), static_cast<const void*>(d->action_kind),
                            static_cast<const void*>(d->action_operands), static_cast<const void*>(d->operand_lists),
                            static_cast<const void*>(d->symbol_text), static_cast<const void*>(d->symbol_offset),
                            static_cast<const void*>(d->expectation_index),
                            static_cast<const void*>(d->expectation_lists)})
    if (table == nullptr) damaged("a table is missing");
  nonterminals_ = d->nonterminal_count;
  // Right-hand side items are 16-bit words whose negative values mean actions, so nonterminal
  // numbers must fit in the positive half.
  if (nonterminals_ < 1 || kGrammarFirstNonterminal + nonterminals_ > 32767) damaged("nonterminal count");

  for (int s = 1; s <= kGrammarTerminalCount; ++s) {
    uint16_t at = d->symbol_offset[s - 1];
    // Each text is stored as a length followed by its characters. An offset of 10 with length 3
    // occupies entries 10 to 13, so the table must hold at least 14.
    if (at >= d->symbol_text_bytes || at + 1 + d->symbol_text[at] > d->symbol_text_bytes) damaged("symbol text");
    symbols_.emplace_back(reinterpret_cast<const char*>(d->symbol_text + at + 1), d->symbol_text[at]);
  }
  // The terminal classes at the front and the end symbol are left out, so neither can be found by
  // its spelling.
  for (int s = kGrammarTerminalClassCount + 1; s < kGrammarEndSymbol; ++s) {
    const std::string& text = symbols_[s - 1];
    // A lone "$" is kept whole; only a longer text loses its trailing "$" before the punctuation
    // test.
    std::string bare = text.size() > 1 && text.back() == '$' ? text.substr(0, text.size() - 1) : text;
    if (is_punctuation(bare)) {
      punctuation_.push_back(bare);
      punctuation_symbols_[bare] = s;
    } else {
      keywords_[text] = s;
    }
  }
  // A second spelling answers to its word without the "$" unless the word
  // is a symbol of its own.
  for (int s = kGrammarTerminalClassCount + 1; s < kGrammarEndSymbol; ++s) {
    const std::string& text = symbols_[s - 1];
    // This needs the first loop to have finished: emplace leaves an existing key alone, so a word
    // with its own symbol keeps it whichever of the two spellings is listed first.
    if (text.size() > 1 && text.back() == '$') keywords_.emplace(text.substr(0, text.size() - 1), s);
  }

  right_sides_.reserve(d->production_count);
  for (int p = 0; p < d->production_count; ++p) {
    uint16_t at = d->production_start[p];
    if (at >= d->right_side_entries || at + 1 + d->right_sides[at] > d->right_side_entries) damaged("production");
    if (d->production_lhs[p] >= nonterminals_) damaged("production left side");
    const std::span<const uint16_t> items(d->right_sides + at + 1, d->right_sides[at]);
    for (uint16_t item : items) {
      // A negative item is an action number negated: 0xFFFE reads as -2, action 2, which action()
      // finds at index 1. Zero, and numbers between the last terminal and the first nonterminal,
      // are refused.
      int16_t signed_item = static_cast<int16_t>(item);
      bool ok = signed_item < 0 ? -signed_item <= d->action_count
                                : (item >= 1 && item <= kGrammarTerminalCount) ||
                                      (item >= kGrammarFirstNonterminal && item < kGrammarFirstNonterminal + nonterminals_);
      if (!ok) damaged("right-hand-side item");
    }
    right_sides_.push_back(items);
  }
  actions_.reserve(d->action_count);
  for (int a = 0; a < d->action_count; ++a) {
    GrammarAction action{d->action_kind[a], {}};
    uint16_t list = d->action_operands[a];
    // Without a list the span stays empty, and operand() then answers 0 for every k.
    if (list != kNoOperands) {
      if (list >= d->operand_entries || list + 1 + d->operand_lists[list] > d->operand_entries) damaged("operands");
      action.operand_words = std::span<const uint16_t>(d->operand_lists + list + 1, d->operand_lists[list]);
    }
    actions_.push_back(action);
  }
  // Runs only now because it indexes by left sides and items without checking them again.
  find_nullable_nonterminals();
  for (int n = 0; n < nonterminals_; ++n) {
    uint16_t at = d->expectation_index[n];
    // Checking the list bounds here lets expectation() walk a list without testing its length.
    if (at >= d->expectation_entries || at + 1 + d->expectation_lists[at] > d->expectation_entries)
      damaged("expectation list");
  }
}

void GrammarView::find_nullable_nonterminals() {
  // The productions grouped by left side, each group in grammar order.
  production_start_.assign(static_cast<size_t>(nonterminals_) + 1, 0);
  // A counting sort. Each count goes one slot past its left side, so the running sum yields group
  // starts. Left sides 1, 0, 1 over two nonterminals give counts 0, 1, 2, starts 0, 1, 3 and the
  // order 1, 0, 2.
  for (int p = 0; p < d_->production_count; ++p) ++production_start_[d_->production_lhs[p] + 1];
  for (int n = 0; n < nonterminals_; ++n) production_start_[n + 1] += production_start_[n];
  productions_by_left_side_.resize(d_->production_count);
  // The fill advances a copy, because productions_of() still needs the original starts.
  std::vector<size_t> next(production_start_.begin(), production_start_.end() - 1);
  for (int p = 0; p < d_->production_count; ++p) productions_by_left_side_[next[d_->production_lhs[p]]++] = p;
  // A production derives the empty sentence when every item does: actions
  // and nullable nonterminals. Repeated until nothing changes.
  nullable_.assign(static_cast<size_t>(nonterminals_), 0);
  // Flags only go from 0 to 1, so this ends after at most one pass more than there are
  // nonterminals. Productions with no items, or only actions, start it off.
  for (bool changed = true; changed;) {
    changed = false;
    for (int p = 0; p < d_->production_count; ++p) {
      char& lhs = nullable_[d_->production_lhs[p]];
      if (lhs != 0) continue;
      const bool empty = std::all_of(right_sides_[p].begin(), right_sides_[p].end(), [&](uint16_t item) {
        return static_cast<int16_t>(item) < 0 ||
               (item >= kGrammarFirstNonterminal && nullable_[item - kGrammarFirstNonterminal] != 0);
      });
      if (empty) {
        lhs = 1;
        changed = true;
      }
    }
  }
}

int GrammarView::keyword(const std::string& upper_word) const {
  auto it = keywords_.find(upper_word);
  return it == keywords_.end() ? 0 : it->second;
}

int GrammarView::punctuation_symbol(const std::string& text) const {
  auto it = punctuation_symbols_.find(text);
  return it == punctuation_symbols_.end() ? 0 : it->second;
}

int GrammarView::predict(int n, int t) const {
  if (n < 0 || n >= nonterminals_ || t < 1 || t > kGrammarTerminalCount) return -1;
  // Each row is a shift into one shared array: displacement 40 and terminal 5 read entry 45.
  long at = static_cast<long>(d_->row_displacement[n]) + t;
  if (at < 0 || at >= d_->prediction_entries) return -1;
  int entry = d_->prediction[at];
  if (entry == 0) return -1;
  // Entries are production numbers plus one, with 0 for no prediction; the sign is ignored, so 8
  // and -8 both give production 7.
  int p = std::abs(entry) - 1;
  // A shifted row can land on an entry of another nonterminal; the left side tells whether it
  // belongs to n.
  if (p >= d_->production_count || d_->production_lhs[p] != n) return -1;
  return p;
}

std::vector<int> GrammarView::expectation(int n) const {
  std::vector<int> out;
  if (n < 0 || n >= nonterminals_) return out;
  uint16_t at = d_->expectation_index[n];
  for (int k = 0; k < d_->expectation_lists[at]; ++k) {
    int t = d_->expectation_lists[at + 1 + k];
    // Entries that are not terminal numbers are dropped, so callers can pass each result to
    // symbol().
    if (t >= 1 && t <= kGrammarTerminalCount) out.push_back(t);
  }
  return out;
}

}  // namespace rt
