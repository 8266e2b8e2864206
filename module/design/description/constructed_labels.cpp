/*
 * Builds the text labels of a constructed entry's columns and stores them in the entry itself. The
 * entry point allocates the label and length arrays from the context's pool, then picks a
 * labelling routine by the entry's kind. Those routines feed texts in column order to one shared
 * Labeller, which copies each into the next slot. The design's classes and continuous descriptors
 * and its full-rank flag must be in place beforehand, because names, level texts and column counts
 * come from them.
 */
#include "design/description/constructed_labels.h"

#include <algorithm>
#include <cstring>

#include "design/constructed/class_level_text.h"
#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/description/parameter_names.h"
#include "design/design_memory.h"
#include "design/levels/design_context.h"
#include "host/host_entries.h"

namespace {

// The longest coded-column stem with its number ("OBATH2147483647").
constexpr int32_t kStemBuffer = 24;

struct Labeller {
  HostPool* pool;
  ConstructedEffectEntry& entry;
  int32_t next = 0;

  // Stores "prefix:text" (or "text" without a prefix) as the next label.
  void add(const char* prefix, int32_t prefix_length, const char* text, int32_t length) {
    // The colon counts only with a non-empty prefix: prefix "A" and text "x1" give 1 + 1 + 2 = 4.
    const int32_t total = prefix_length > 0 ? prefix_length + 1 + length : length;
    // The extra character stays zero from the zero-filled pool and ends the string; the stored
    // length leaves it out.
    char* label = allocate_array<char>(pool, total + 1.0);
    char* out = label;
    if (prefix_length > 0) {
      std::memcpy(out, prefix, static_cast<size_t>(prefix_length));
      out += prefix_length;
      *out++ = ':';
    }
    if (length > 0) std::memcpy(out, text, static_cast<size_t>(length));
    // No bound is checked here, so callers must add at most column_count labels.
    entry.labels[next] = label;
    entry.label_lengths[next] = total;
    entry.max_label_length = std::max(entry.max_label_length, total);
    ++next;
  }
};

// The labels of a CLASS variable's coded columns: the coding's stem and
// number, or the text of the level each column stands for (the reference
// level has no column under EFFECT, REFERENCE and ORDINAL coding).
void add_level_labels(Labeller& l, const ClassVariable& c, bool full_rank, const char* prefix, int32_t prefix_length) {
  const int32_t columns = full_rank ? c.level_count - 1 : c.level_count;
  const char* stem = full_rank ? short_stem(c.param) : nullptr;
  const bool skips_reference =
      full_rank && (c.param == kParamEffect || c.param == kParamReference || c.param == kParamOrdinal);
  for (int32_t k = 0; k < columns; ++k) {
    if (stem != nullptr) {
      char text[kStemBuffer];
      const int32_t n = host_format_text(text, kStemBuffer, stem, k + 1);
      // The text buffer is local to this pass of the loop; add copies it into the pool before it
      // goes.
      l.add(prefix, prefix_length, text, n);
      continue;
    }
    // With four levels and reference 1, columns 0, 1, 2 take levels 0, 2, 3.
    const int32_t level = skips_reference && k >= c.reference ? k + 1 : k;
    int32_t length = 0;
    const char* text = class_level_text(c, level, &length);
    l.add(prefix, prefix_length, text, length);
  }
}

void label_collection(Labeller& l, const DesignModel* design) {
  const ConstructedEffectEntry& e = l.entry;
  for (int32_t k = 0; k < e.numeric_count; ++k) {
    // A continuous record may have no descriptor; its empty label still takes a slot, so later
    // labels keep their column positions.
    const VariableEntry* v = design->continuous[e.numeric_indices[k]].variable;
    l.add(nullptr, 0, v != nullptr ? v->name : "", v != nullptr ? v->name_length : 0);
  }
  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  for (int32_t m = 0; m < e.class_count; ++m) {
    const ClassVariable& c = design->classes[e.class_indices[m]];
    const VariableEntry* v = c.variable;
    add_level_labels(l, c, full_rank, v != nullptr ? v->name : "", v != nullptr ? v->name_length : 0);
  }
}

void label_spline(Labeller& l, const DesignModel* design) {
  const ConstructedEffectEntry& e = l.entry;
  const int32_t columns = e.spline->columns_per_variable;
  for (int32_t i = 0; i < e.numeric_count; ++i) {
    const VariableEntry* v = design->continuous[e.numeric_indices[i]].variable;
    // A single variable needs no prefix to tell its columns apart; two variables with three
    // columns each run from 1 to 3 under each name.
    const bool named = e.numeric_count > 1 && v != nullptr;
    for (int32_t k = 1; k <= columns; ++k) {
      char text[kStemBuffer];
      const int32_t n = host_format_text(text, kStemBuffer, "%d", k);
      l.add(named ? v->name : nullptr, named ? v->name_length : 0, text, n);
    }
  }
}

}  // namespace

void label_constructed_effect(DesignContext* context, ConstructedEffectEntry* entry) {
  // Existing labels end the call early, so repeated calls allocate nothing.
  if (entry->labels != nullptr || entry->kind == kKindMultimember) return;
  if (entry->kind == kKindSpline && entry->spline->split_columns != 0) return;
  const DesignModel* design = context->design;
  HostPool* pool = context->input->pool;
  // An entry without columns keeps null labels, which columns_match takes as no match.
  if (entry->column_count == 0) return;
  entry->labels = allocate_array<char*>(pool, entry->column_count);
  entry->label_lengths = allocate_array<int32_t>(pool, entry->column_count);
  entry->max_label_length = 0;
  Labeller l{pool, *entry};
  switch (entry->kind) {
    case kKindCollection: label_collection(l, design); break;
    case kKindSpline: label_spline(l, design); break;
    case kKindLag:
      add_level_labels(l, design->classes[entry->lag->lagged_class], (design->flags & kDesignFullRank) != 0, nullptr,
                       0);
      break;
    default: break;  // a POLYNOMIAL term part: one empty label
  }
}

void label_constructed_effects(DesignContext* context, int32_t count, const int32_t* entries) {
  DesignModel* design = context->design;
  // A count of 0 means every entry, and the list is then never read and may be null.
  const int32_t n = count == 0 ? design->entry_count : count;
  for (int32_t i = 0; i < n; ++i) label_constructed_effect(context, &design->entries[count == 0 ? i : entries[i]]);
}
