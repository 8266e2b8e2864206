#include "statements/grammar_view.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <functional>
#include <stdexcept>

namespace rt {
namespace {

[[noreturn]] void damaged(const std::string& what) {
  throw std::runtime_error("the statement grammar is damaged: " + what);
}

bool is_punctuation(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

}  // namespace

GrammarView::GrammarView(const GrammarDescriptor* d) : d_(d) {
  check_tables();
  index_keywords();
  find_nullable_nonterminals();
}

void GrammarView::check_tables() {
  const GrammarDescriptor* d = d_;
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
  if (nonterminals_ < 1 || kGrammarFirstNonterminal + nonterminals_ > 32767) damaged("nonterminal count");

  for (int s = 1; s <= kGrammarTerminalCount; ++s) {
    uint16_t at = d->symbol_offset[s - 1];
    if (at >= d->symbol_text_bytes || at + 1 + d->symbol_text[at] > d->symbol_text_bytes) damaged("symbol text");
  }
  for (int p = 0; p < d->production_count; ++p) {
    uint16_t at = d->production_start[p];
    if (at >= d->right_side_entries || at + 1 + d->right_sides[at] > d->right_side_entries) damaged("production");
    if (d->production_lhs[p] >= nonterminals_) damaged("production left side");
    for (uint16_t item : right_side(p)) {
      int16_t signed_item = static_cast<int16_t>(item);
      bool ok = signed_item < 0
                    ? -signed_item <= d->action_count
                    : (item >= 1 && item <= kGrammarTerminalCount) ||
                          (item >= kGrammarFirstNonterminal && item < kGrammarFirstNonterminal + nonterminals_);
      if (!ok) damaged("right-hand-side item");
    }
  }
  for (int a = 0; a < d->action_count; ++a) {
    uint16_t list = d->action_operands[a];
    if (list != kNoOperands && (list >= d->operand_entries || list + 1 + d->operand_lists[list] > d->operand_entries))
      damaged("operands");
  }
  for (int n = 0; n < nonterminals_; ++n) {
    uint16_t at = d->expectation_index[n];
    if (at >= d->expectation_entries || at + 1 + d->expectation_lists[at] > d->expectation_entries)
      damaged("expectation list");
  }
}

void GrammarView::index_keywords() {
  const auto second_spelling = [](std::string_view text) { return text.size() > 1 && text.back() == '$'; };
  // Room for every keyword and every second spelling, at most half full.
  size_t entries = 0;
  for (int s = kGrammarTerminalClassCount + 1; s < kGrammarEndSymbol; ++s)
    entries += second_spelling(symbol(s)) ? 2 : 1;
  keyword_slots_.assign(std::bit_ceil(2 * entries + 1), 0);
  const auto put = [&](uint16_t entry, bool replace) {
    uint16_t& slot = keyword_slots_[keyword_slot(keyword_text(entry))];
    if (slot == 0 || replace) slot = entry;
  };
  for (int s = kGrammarTerminalClassCount + 1; s < kGrammarEndSymbol; ++s) {
    const std::string_view text = symbol(s);
    const std::string_view bare = second_spelling(text) ? text.substr(0, text.size() - 1) : text;
    if (is_punctuation(bare)) {
      punctuation_.emplace_back(bare);
      punctuation_symbols_.push_back(s);
    } else {
      put(static_cast<uint16_t>(s), true);
    }
  }
  // A second spelling answers to its word without the "$" unless the word
  // is a symbol of its own.
  for (int s = kGrammarTerminalClassCount + 1; s < kGrammarEndSymbol; ++s)
    if (second_spelling(symbol(s))) put(static_cast<uint16_t>(s | kSecondSpelling), false);
}

std::string_view GrammarView::keyword_text(uint16_t entry) const {
  std::string_view text = symbol(entry & ~kSecondSpelling);
  if ((entry & kSecondSpelling) != 0) text.remove_suffix(1);
  return text;
}

size_t GrammarView::keyword_slot(std::string_view word) const {
  // The table is never full, so an empty slot ends every search.
  const size_t mask = keyword_slots_.size() - 1;
  for (size_t at = std::hash<std::string_view>{}(word) & mask;; at = (at + 1) & mask) {
    const uint16_t entry = keyword_slots_[at];
    if (entry == 0 || keyword_text(entry) == word) return at;
  }
}

GrammarAction GrammarView::action(int a) const {
  GrammarAction action{d_->action_kind[a - 1], {}};
  const uint16_t list = d_->action_operands[a - 1];
  if (list != kNoOperands)
    action.operand_words = std::span<const uint16_t>(d_->operand_lists + list + 1, d_->operand_lists[list]);
  return action;
}

void GrammarView::find_nullable_nonterminals() {
  // The productions grouped by left side, each group in grammar order.
  production_start_.assign(static_cast<size_t>(nonterminals_) + 1, 0);
  for (int p = 0; p < d_->production_count; ++p) ++production_start_[d_->production_lhs[p] + 1];
  for (int n = 0; n < nonterminals_; ++n) production_start_[n + 1] += production_start_[n];
  productions_by_left_side_.resize(d_->production_count);
  std::vector<size_t> next(production_start_.begin(), production_start_.end() - 1);
  for (int p = 0; p < d_->production_count; ++p) productions_by_left_side_[next[d_->production_lhs[p]]++] = p;
  // A production derives the empty sentence when every item does: actions
  // and nullable nonterminals. Repeated until nothing changes.
  nullable_.assign(static_cast<size_t>(nonterminals_), 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (int p = 0; p < d_->production_count; ++p) {
      char& lhs = nullable_[d_->production_lhs[p]];
      if (lhs != 0) continue;
      const std::span<const uint16_t> items = right_side(p);
      const bool empty = std::all_of(items.begin(), items.end(), [&](uint16_t item) {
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

int GrammarView::keyword(std::string_view upper_word) const {
  return keyword_slots_[keyword_slot(upper_word)] & ~kSecondSpelling;
}

int GrammarView::punctuation_symbol(std::string_view text) const {
  // A text listed twice answers with its last symbol.
  for (size_t k = punctuation_.size(); k-- > 0;)
    if (punctuation_[k] == text) return punctuation_symbols_[k];
  return 0;
}

int GrammarView::predict(int n, int t) const {
  if (n < 0 || n >= nonterminals_ || t < 1 || t > kGrammarTerminalCount) return -1;
  long at = static_cast<long>(d_->row_displacement[n]) + t;
  if (at < 0 || at >= d_->prediction_entries) return -1;
  int entry = d_->prediction[at];
  if (entry == 0) return -1;
  int p = std::abs(entry) - 1;
  if (p >= d_->production_count || d_->production_lhs[p] != n) return -1;
  return p;
}

std::vector<int> GrammarView::expectation(int n) const {
  std::vector<int> out;
  if (n < 0 || n >= nonterminals_) return out;
  uint16_t at = d_->expectation_index[n];
  for (int k = 0; k < d_->expectation_lists[at]; ++k) {
    int t = d_->expectation_lists[at + 1 + k];
    if (t >= 1 && t <= kGrammarTerminalCount) out.push_back(t);
  }
  return out;
}

}  // namespace rt
