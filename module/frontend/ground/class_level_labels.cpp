/*
 * Labels the levels of the CLASS variables and prints parameters as linear combinations of earlier
 * ones. The table builder chooses by each variable's coding: generated names, blank-padded in one
 * block per variable, or pointers to the level texts the design already holds. The two kinds
 * differ in length, so a label's length comes from class_level_label_length and not from the
 * entry's width. The printer does not use the table; it works from a status string and a packed
 * triangle of coefficients.
 */
#include "frontend/ground/class_level_labels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/description/design_model.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "host/text_lines.h"
#include "host/text_routines.h"
#include "packed_index.h"

namespace {

// The generated label stems of the codings that name their columns, and
// the label width beyond the digits of the level count.
struct GeneratedLabels {
  int32_t param;
  const char* pattern;
  // The stem's letters plus one digit, because digits_of leaves out the first digit: OEFF gives 4
  // + 1 = 5, OPOLY gives 5 + 1 = 6.
  int32_t extra_width;
};
constexpr GeneratedLabels kGenerated[] = {
    {kParamOrthEffect, "OEFF%d", 5},      {kParamOrthReference, "OREF%d", 5}, {kParamPolynomial, "POLY%d", 5},
    {kParamOrthOrdinal, "OORD%d", 5},     {kParamOrthPolynomial, "OPOLY%d", 6}, {kParamOrthBath, "OBATH%d", 6},
};

// Null means that the coding has no generated names; the callers use this as their test for the
// kind of label.
const GeneratedLabels* generated_labels(int32_t param) {
  for (const GeneratedLabels& g : kGenerated)
    if (g.param == param) return &g;
  return nullptr;
}

// A coding that is neither listed here nor in kGenerated gets no labels.
bool uses_level_texts(int32_t param) {
  return param == kParamEffect || param == kParamReference || param == kParamOrdinal || param == kParamBath;
}

void* allocate(HostPool* pool, double count, double element_bytes, int32_t flags) {
  const int32_t bytes = step_allocation_size(count, element_bytes);
  // A size of zero gives null without ending the step; only a failed allocation ends it.
  if (bytes == 0) return nullptr;
  void* block = pool_alloc(pool, bytes, flags);
  if (block == nullptr) end_step_without_memory("the labels of the CLASS levels");
  return block;
}

// One less than the number of decimal digits: 9 gives 0, 10 and 12 give 1.
int32_t digits_of(int32_t n) { return n > 0 ? static_cast<int32_t>(std::floor(std::log10(n))) : 0; }

void generate(ClassLevelLabels& entry, const GeneratedLabels& g, int32_t levels, HostPool* pool) {
  // The highest level number sets the width for all: with 12 levels of OEFF%d it is 1 + 5 = 6, so
  // OEFF12 fills its piece and OEFF3 keeps one trailing blank.
  entry.width = digits_of(levels) + g.extra_width;
  auto* block = static_cast<char*>(allocate(pool, static_cast<double>(levels) * entry.width, 1, kPoolPlain));
  std::memset(block, ' ', static_cast<size_t>(levels) * static_cast<size_t>(entry.width));
  for (int32_t i = 0; i < levels; ++i) {
    char* piece = block + static_cast<size_t>(i) * static_cast<size_t>(entry.width);
    entry.labels[i] = piece;
    const int32_t n = host_format_text(piece, entry.width, g.pattern, i + 1);
    // Puts a blank in the position just after a shorter label, so that the piece holds only the
    // label and padding. A label of full width has no such position inside its piece.
    if (n >= 0 && n < entry.width) piece[n] = ' ';
  }
}

// The formatted level texts themselves: the labels point at them, each at
// its own length, so one long level does not make every label as long.
// The width is the longest of them, for the columns that show them.
void point_at_level_texts(ClassLevelLabels& entry, const ClassVariable& c) {
  // At least 1, so that a variable whose texts are all empty still has a column width.
  entry.width = std::max(widest_level_text(c), 1);
  // The texts are not copied, so the labels are valid only as long as the design's level texts.
  for (int32_t i = 0; i < c.level_count; ++i) entry.labels[i] = c.level_texts[i];
}

}  // namespace

int32_t widest_level_text(const ClassVariable& variable) {
  int32_t width = 0;
  for (int32_t k = 0; k < variable.level_count; ++k) width = std::max(width, variable.level_lengths[k]);
  return width;
}

int32_t class_level_label_length(const ClassLevelLabels& entry, const ClassVariable& variable, int32_t level) {
  return generated_labels(variable.param) != nullptr ? entry.width : variable.level_lengths[level];
}

int32_t build_class_level_labels(ProcedureState* state, HostPool* pool) {
  const DesignModel* design =
      state->design.model.design != nullptr ? state->design.model.design : state->design.model_design;
  if (design == nullptr || design->class_count == 0) {
    state->design.class_level_labels = nullptr;
    return 0;
  }
  // Zero-filled, so a variable skipped below reads as having no labels.
  auto* table =
      static_cast<ClassLevelLabels*>(allocate(pool, design->class_count, sizeof(ClassLevelLabels), kPoolZeroed));
  int32_t width = 0;
  for (int32_t k = 0; k < design->class_count; ++k) {
    const ClassVariable& c = design->classes[k];
    ClassLevelLabels& entry = table[k];
    const GeneratedLabels* g = generated_labels(c.param);
    if (c.level_count <= 0 || (g == nullptr && !uses_level_texts(c.param))) continue;
    entry.has_labels = 1;
    entry.labels = static_cast<char**>(allocate(pool, c.level_count, sizeof(char*), kPoolZeroed));
    if (g != nullptr)
      generate(entry, *g, c.level_count, pool);
    else
      point_at_level_texts(entry, c);
    width = entry.width;
  }
  state->design.class_level_labels = table;
  return width;
}

namespace {

// Catalogue 405: the note that a parameter is zero (no term).
constexpr int32_t kMessageParameterIsZero = 21;
constexpr int32_t kLineBufferSize = 200;
// Coefficients of this size or smaller are not terms of a combination.
constexpr double kNegligibleCoefficient = 1e-6;

int32_t append_zero_note(char* buffer, int32_t used) {
  return used +
         host_format_message(buffer + used, kLineBufferSize - used, kCatalogueProcedure, kMessageParameterIsZero);
}

}  // namespace

HostStatus print_linear_combination(HostObject* manager, int32_t count, const char* status, const double* packed,
                                    const ColumnNameRef* names) {
  bool first_line = true;
  for (int32_t k = 0; k < count; ++k) {
    // Only parameters whose status is other than '1' get a line.
    if (status[k] == '1') continue;
    char buffer[kLineBufferSize + 1] = {};
    int32_t used = host_format_text(buffer, kLineBufferSize, "%7t%*s = %m", names[k].length, names[k].text);
    bool any_term = false;
    // Row k starts behind the k shorter rows before it; its first k entries are the coefficients
    // of parameters 0 to k - 1.
    const double* row = packed + packed_triangle_count(k);
    // Stops adding terms once the buffer is full, so the remaining size passed to the formatter
    // stays positive.
    for (int32_t j = 0; j < k && used < kLineBufferSize; ++j) {
      const double c = row[j];
      if (status[j] == '0' || std::fabs(c) <= kNegligibleCoefficient) continue;
      // The first term carries its own sign through %g, while later ones get a separate sign and
      // the absolute value: coefficients -2 and -3 on A and B print as "-2 * A - 3 * B".
      if (!any_term)
        used += host_format_text(buffer + used, kLineBufferSize - used, "%g * %*s ", c, names[j].length, names[j].text);
      else
        used += host_format_text(buffer + used, kLineBufferSize - used, "%c %g * %*s ", c > 0 ? '+' : '-',
                                 std::fabs(c), names[j].length, names[j].text);
      any_term = true;
    }
    // Reached without a term when k is 0 or when every earlier coefficient was skipped, so the
    // line does not end at the equals sign.
    if (!any_term && used < kLineBufferSize) used = append_zero_note(buffer, used);
    write_text_line(manager, first_line ? 1 : 0, 'l', host_text_from_literal(buffer, used));
    first_line = false;
  }
  // A line that could not be written has ended the step.
  return kStatusOk;
}
