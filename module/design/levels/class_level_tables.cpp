/*
 * Turns the tree of distinct levels collected for one CLASS variable into its level tables.
 * build_class_level_tables flattens the tree to a list and fills parallel arrays of texts, lengths
 * and raw values; order_class_levels then reorders these arrays together, settles the reference
 * level and builds the coding matrix. The search table comes last because it maps to final level
 * positions, and find_class_level looks formatted values up in it. Level texts, the reference text
 * and looked-up values all pass through the same justification, without which equal values would
 * not match.
 */
#include "design/levels/class_level_tables.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/level_pass.h"
#include "design/rows/orthogonal_coding.h"
#include "host/host_entries.h"
#include "host/text_routines.h"
#include "missing_values.h"

namespace {

constexpr int32_t kNumberKeyLength = 8;

bool valid_order(int32_t code) {
  return code == kOrderData || code == kOrderFrequency || code == kOrderInternal || code == kOrderFormatted;
}

// The level nodes of variable j in tree order: the list threaded through
// their first word.
LevelNode* first_level(LevelizationPass* pass, int32_t j) { return reinterpret_cast<LevelNode*>(pass->level_trees[j]); }
// Valid only once host_tree_to_list has run on the tree; before that, left is a subtree link and
// not the next level.
LevelNode* next_level(const LevelNode* node) { return reinterpret_cast<LevelNode*>(node->header.left); }

// kind is the base letter, with any leading minus already removed by the caller. Keys are copied
// out of the byte slots, so a slot needs no particular alignment.
int32_t compare_records(const uint8_t* a, const uint8_t* b, char kind) {
  switch (kind) {
    case 'L': {
      int64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 'D': {
      double x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      const bool mx = is_missing(x);
      const bool my = is_missing(y);
      // Missing values come before numbers and tie with one another.
      if (mx || my) return mx == my ? 0 : (mx ? -1 : 1);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
      LevelTextKey x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      const int64_t c = compare_padded(x.text, x.length, y.text, y.length);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
}

// Moves `count` entries so that new position k holds old position index[k];
// the work copy comes from the pass's pool.
template <class T>
void permute(HostPool* work, T* items, const int64_t* index, int32_t count) {
  // The copy is needed because an entry may be read after its place has been overwritten: {a, b,
  // c} with index {2, 0, 1} becomes {c, a, b}.
  T* old = allocate_array<T>(work, count);
  for (int32_t k = 0; k < count; ++k) old[k] = items[k];
  for (int32_t k = 0; k < count; ++k) items[k] = old[index[k]];
}

// The matrix stays null for fewer than two levels and for the five codings listed; any other param
// value goes to the orthogonal builder.
void build_coding_matrix(HostPool* pool, ClassVariable& c) {
  c.coding_matrix = nullptr;
  if (c.level_count < 2) return;
  switch (c.param) {
    case kParamEffect:
    case kParamReference:
    case kParamPolynomial:
    case kParamOrdinal:
    case kParamBath: return;
    default: c.coding_matrix = build_orthogonal_coding_matrix(pool, &c); return;
  }
}

}  // namespace

void justify_level_text(const ClassVariable& c, char* text, int32_t width) {
  if (c.unjustified == 0) justify_field(text, width, 'l', nullptr, nullptr);
}

// Works on a copy, so the variable's own reference text keeps its form. A null text counts as
// empty and gets length 0, which matches only a level whose trimmed length is 0 too.
const char* prepare_reference_text(HostPool* pool, const ClassVariable& c, int64_t* length) {
  const char* given = c.reference_text != nullptr ? c.reference_text : "";
  const auto given_length = static_cast<int32_t>(std::strlen(given));
  char* text = copy_text_to_pool(pool, given, given_length);
  if (given_length > 0) justify_level_text(c, text, given_length);
  *length = trimmed_length(text, given_length);
  return text;
}

// Equal lengths are required before the bytes are compared, so a prefix is no match and memcmp
// stays within both texts.
bool is_reference_text(const char* level_text, int64_t level_length, const char* reference, int64_t length) {
  return trimmed_length(level_text, level_length) == length &&
         std::memcmp(level_text, reference, static_cast<size_t>(length)) == 0;
}

// A Shell sort that applies each swap to index as well, so index[k] ends as the tree position of
// the record now at k. Ties may change order: keys 2, 2, 1, 3 swap the first and third at gap 2,
// which leaves the second 2 ahead of the first and index as {2, 1, 0, 3}.
void sort_level_records(uint8_t* records, int32_t count, int64_t* index, const char* kind, int32_t slot) {
  const bool descending = kind[0] == '-';
  const char base = descending ? kind[1] : kind[0];
  for (int32_t gap = count / 2; gap > 0; gap /= 2) {
    for (int32_t i = gap; i < count; ++i) {
      for (int32_t k = i - gap; k >= 0; k -= gap) {
        uint8_t* first = records + static_cast<int64_t>(k) * slot;
        uint8_t* second = records + static_cast<int64_t>(k + gap) * slot;
        const int32_t c = compare_records(first, second, base);
        // Both directions stop on a tie, so equal records are not swapped with each other.
        if (descending ? c >= 0 : c <= 0) break;
        swap_level_records(first, second, slot);
        std::swap(index[k], index[k + gap]);
      }
    }
  }
}

void swap_level_records(uint8_t* a, uint8_t* b, int32_t slot) {
  for (int32_t i = 0; i < slot; ++i) std::swap(a[i], b[i]);
}

// Invalid settings are replaced first, then the levels are sorted, and only then is the reference
// resolved, so a reference given as a number counts positions in the sorted order. Position i must
// mean the same level in the texts, lengths and raw values, so every move is applied to all three.
void order_class_levels(HostPool* pool, LevelizationPass* pass, DesignModel* design, int32_t j, char*** level_texts) {
  ClassVariable& c = design->classes[j];
  const int32_t n = c.level_count;
  if (!valid_order(c.order)) c.order = valid_order(design->defaults.order) ? design->defaults.order : kOrderFormatted;
  if (!(c.reference == kReferenceFirst || c.reference == kReferenceLast || c.reference == kReferenceText ||
        (c.reference >= 0 && c.reference < n)))
    c.reference = kReferenceLast;
  if (c.descending != 0 && c.descending != 1) c.descending = 0;

  const bool numeric = c.variable != nullptr && c.variable->type == kVariableNumeric;
  // A numeric variable without a format is sorted by value, since as text 10 would come before 9.
  const bool formatted_as_internal = c.order == kOrderFormatted && numeric && !variable_has_format(c.variable);
  // In the remaining case, ascending formatted order, the levels keep the order of the tree list.
  const bool sort = c.order != kOrderFormatted || c.descending != 0 || formatted_as_internal;
  if (sort) {
    // One key record per level, in tree order: texts are sorted through
    // references to them, so a record never grows with the texts.
    const char* kind;
    int32_t slot = kNumberKeyLength;
    if (c.order == kOrderData) {
      kind = c.descending ? "-L" : "L";
    } else if (c.order == kOrderFrequency) {
      // Frequency order runs the other way from the rest: counts 3, 8, 5 come out as 8, 5, 3
      // unless descending is set.
      kind = c.descending ? "L" : "-L";
    } else if ((c.order == kOrderInternal || formatted_as_internal) && numeric) {
      kind = c.descending ? "-D" : "D";
    } else {
      kind = c.descending ? "-S" : "S";
      slot = sizeof(LevelTextKey);
    }
    HostPool* work = pass->pool;
    const double record_bytes = static_cast<double>(n) * slot;
    auto* records = static_cast<uint8_t*>(allocate_cleared(work, record_bytes, 1));
    auto* index = allocate_array<int64_t>(work, n);
    const LevelNode* node = first_level(pass, j);
    for (int32_t i = 0; i < n && node != nullptr; ++i, node = next_level(node)) {
      uint8_t* r = records + static_cast<int64_t>(i) * slot;
      index[i] = i;
      if (c.order == kOrderData) {
        std::memcpy(r, &node->first_key, 8);
      } else if (c.order == kOrderFrequency) {
        std::memcpy(r, &node->weight_count, 8);
      } else if ((c.order == kOrderInternal || formatted_as_internal) && numeric) {
        std::memcpy(r, &node->raw.number, 8);
      } else {
        // Two cases arrive here: character variables in internal order, sorted by raw text, and
        // descending formatted order, sorted by formatted text.
        const bool raw = c.order == kOrderInternal;
        const LevelTextKey key{raw ? node->raw.text : node->formatted, raw ? node->raw_length : node->formatted_length};
        std::memcpy(r, &key, sizeof key);
      }
    }
    uint8_t* before = nullptr;
    if (formatted_as_internal) {
      // The keys in tree order are kept for comparison, since the sort works in place. Values
      // listed as 10, 9 become 9, 10, and the differing bytes show that the order changed.
      before = static_cast<uint8_t*>(allocate_cleared(work, record_bytes, 1));
      if (n > 0) std::memcpy(before, records, static_cast<size_t>(record_bytes));
    }
    sort_level_records(records, n, index, kind, slot);
    permute(work, *level_texts, index, n);
    permute(work, c.level_lengths, index, n);
    permute(work, c.raw_values, index, n);
    // Value order differing from the order of the formatted texts is noted.
    if (formatted_as_internal && c.descending == 0 && (design->flags & kDesignCreated) == 0 && c.order_changed == 0)
      c.order_changed = n > 0 && std::memcmp(records, before, static_cast<size_t>(record_bytes)) != 0 ? 1 : 0;
  }

  // The reference level.
  if (c.reference == kReferenceFirst) {
    c.reference = 0;
  } else if (c.reference == kReferenceLast) {
    c.reference = n - 1;
  } else if (c.reference == kReferenceText) {
    int64_t wanted_length = 0;
    // The level texts were justified and trimmed when they were stored, so the reference text gets
    // the same treatment before the search.
    const char* wanted = prepare_reference_text(pass->pool, c, &wanted_length);
    int32_t found = -1;
    for (int32_t i = 0; i < n && found < 0; ++i)
      if (is_reference_text((*level_texts)[i], c.level_lengths[i], wanted, wanted_length)) found = i;
    if (found < 0) {
      const VariableEntry* v = c.variable;
      host_write_message(kCatalogueDesignData, kMsgReferenceNotLevel, static_cast<int32_t>(v->name_length), v->name);
      host_end_step(kCodeUnsupported, 0);
      return;
    }
    c.reference = found;
  }

  // Without full-rank coding the reference level goes last, and the
  // reference index follows it there.
  if ((design->flags & kDesignFullRank) == 0 && c.reference != n - 1) {
    // Levels A, B, C, D with reference 1 become A, C, D, B: the levels after the reference move up
    // one place and keep their order.
    const int32_t r = c.reference;
    std::rotate(*level_texts + r, *level_texts + r + 1, *level_texts + n);
    std::rotate(c.level_lengths + r, c.level_lengths + r + 1, c.level_lengths + n);
    std::rotate(c.raw_values + r, c.raw_values + r + 1, c.raw_values + n);
    c.reference = n - 1;
  }
  // Built after the last reordering, so that the builder sees the final level order and reference
  // index.
  build_coding_matrix(pool, c);
}

int32_t build_class_level_tables(HostPool* pool, LevelizationPass* pass, DesignModel* design, int32_t j,
                                 char*** level_texts) {
  ClassVariable& c = design->classes[j];
  // Relinks the nodes in place, so from here on this tree can be read only as a list and no longer
  // searched.
  host_tree_to_list(reinterpret_cast<void**>(&pass->level_trees[j]));
  const int32_t n = pass->level_counts[j];
  c.level_count = n;
  *level_texts = allocate_array<char*>(pool, n);
  c.level_lengths = allocate_array<int32_t>(pool, n);
  c.search_texts = allocate_array<char*>(pool, n);
  c.search_order = allocate_array<int32_t>(pool, n);
  c.raw_values = allocate_array<LevelRawValue>(pool, n);
  // The texts and raw texts of all levels, each at its own length and
  // followed by a NUL, in one block each.
  double text_bytes = 0;
  double raw_bytes = 0;
  int32_t i = 0;
  for (const LevelNode* node = first_level(pass, j); node != nullptr && i < n; node = next_level(node), ++i) {
    // Each text is counted at its formatted length plus one, which the trimmed text stored below
    // does not exceed. Summing in double keeps a large total from overflowing 32 bits.
    text_bytes += node->formatted_length + 1.0;
    raw_bytes += node->raw_length + 1.0;
  }
  char* texts = allocate_array<char>(pool, text_bytes);
  // Numeric variables have no raw texts, and the null pointer also selects the numeric branch in
  // the loop below.
  char* raws = c.variable->type == kVariableNumeric ? nullptr : allocate_array<char>(pool, raw_bytes);
  char* width_buffer = allocate_array<char>(pass->pool, c.level_width);
  i = 0;
  for (const LevelNode* node = first_level(pass, j); node != nullptr && i < n; node = next_level(node), ++i) {
    // Justified at the level-text width, then kept without trailing blanks.
    std::memset(width_buffer, ' ', static_cast<size_t>(c.level_width));
    // formatted_length must not exceed level_width, the size of the buffer.
    std::memcpy(width_buffer, node->formatted, static_cast<size_t>(node->formatted_length));
    justify_level_text(c, width_buffer, c.level_width);
    const auto length = static_cast<int32_t>(trimmed_length(width_buffer, c.level_width));
    std::memcpy(texts, width_buffer, static_cast<size_t>(length));
    (*level_texts)[i] = texts;
    c.level_lengths[i] = length;
    // The step leaves one byte after the text for its NUL. Nothing here writes that byte, so it
    // has to be zero from the allocation.
    texts += length + 1;
    if (raws == nullptr) {
      c.raw_values[i].number = node->raw.number;
    } else {
      if (node->raw_length > 0) std::memcpy(raws, node->raw.text, static_cast<size_t>(node->raw_length));
      c.raw_values[i].text = raws;
      c.raw_values[i].length = node->raw_length;
      raws += node->raw_length + 1;
    }
  }
  // Must come before the search table is filled: search_order holds level positions, which this
  // call can still change.
  order_class_levels(pool, pass, design, j, level_texts);

  // The search table: the level texts sorted bytewise, with the map back.
  for (int32_t k = 0; k < n; ++k) {
    c.search_texts[k] = (*level_texts)[k];
    c.search_order[k] = k;
  }
  // Lengths stay in level order while the search entries move, so the length of entry k is reached
  // through search_order. Levels M, F give search texts F, M with search_order 1, 0.
  auto search_length = [&](int32_t k) { return c.level_lengths[c.search_order[k]]; };
  for (int32_t gap = n / 2; gap > 0; gap /= 2)
    for (int32_t k = gap; k < n; ++k)
      for (int32_t m = k - gap; m >= 0 && compare_padded(c.search_texts[m], search_length(m), c.search_texts[m + gap],
                                                         search_length(m + gap)) > 0;
           m -= gap) {
        std::swap(c.search_texts[m], c.search_texts[m + gap]);
        std::swap(c.search_order[m], c.search_order[m + gap]);
      }
  return n;
}

// Justifies the caller's buffer in place, so formatted must be writable and level_width characters
// long. The result is a position in level order, not in the search table, or -1 when no level
// matches.
int32_t find_class_level(DataSetHandle*, const ClassVariable* variable, char* formatted) {
  const int32_t width = variable->level_width;
  if (variable->unjustified == 0) justify_field(formatted, width, 'l', nullptr, nullptr);
  // Bisection needs the same comparison that sorted the table; with another one it could turn the
  // wrong way.
  auto compare = [&](int32_t k) {
    return compare_padded(formatted, width, variable->search_texts[k],
                          variable->level_lengths[variable->search_order[k]]);
  };
  int32_t lo = 0;
  int32_t hi = variable->level_count - 1;
  if (hi >= 6) {
    // Narrows the range to at most six entries for the scan below. mid was already compared but
    // stays as a bound, which is harmless since the range still shrinks at each step. With 20
    // levels and a value near the end, 0 to 19 becomes 9 to 19, then 14 to 19, where it stops.
    while (hi - lo > 5) {
      const int32_t mid = (lo + hi) / 2;
      const int64_t c = compare(mid);
      if (c == 0) return variable->search_order[mid];
      if (c < 0)
        hi = mid;
      else
        lo = mid;
    }
  }
  // With no levels hi is -1, so the scan is skipped and the result is -1.
  for (int32_t k = lo; k <= hi; ++k)
    if (compare(k) == 0) return variable->search_order[k];
  return -1;
}
