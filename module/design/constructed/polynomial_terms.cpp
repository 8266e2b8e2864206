/*
 * Builds the terms of a polynomial effect, the products of its variables up to a given degree, and
 * their labels. build_polynomial_terms counts the terms first, so that an oversized effect is
 * refused before its lists are allocated, then grows the terms of each degree from those one
 * degree lower. build_polynomial_effect must come after it: it replaces variable positions by
 * numeric-variable indices in the term list, reads the label options and fills one design entry
 * for the whole effect or one per term. label_polynomial_terms needs those indices and options, so
 * it cannot run earlier.
 */
#include "design/constructed/polynomial_terms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/constructed/constructed_records.h"
#include "design/constructed/effect_statement_options.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "host/host_entries.h"

namespace {

constexpr int32_t kDefaultPolynomialDegree = 1;
// The term lists of one effect must fit one pool block of 32-bit indices.
constexpr double kLargestTermSlots = 2147483647.0 / 4;
constexpr char kDefaultPrefix[] = "s_";
constexpr char kDefaultExponent[] = "^";
constexpr char kDefaultProduct[] = "*";

PolynomialSpec* refuse_degree(DesignModel* design, const char* option, EffectName name) {
  host_write_message(kCatalogueProcedure, kMsgEffectDegreeBelowOne, option, name.length, name.text);
  raise_design_code(design, kCodeSetupFailure);
  return nullptr;
}

PolynomialSpec* refuse_size(DesignModel* design, EffectName name) {
  host_write_message(kCatalogueProcedure, kMsgEffectTooManyColumns, name.length, name.text);
  raise_design_code(design, kCodeSetupFailure);
  return nullptr;
}

// The number of terms of each degree 1 .. top (counts[d]), where a term is
// a multiset of `u` variables in which none occurs more than m times:
// g_v(d), the multisets of size d over variables v .. u-1, satisfies
// g_v(d) = g_(v+1)(d) + ... + g_(v+1)(d - min(m, d)), kept as prefix sums.
// Counts are exact in doubles far beyond the sizes a design accepts.
void count_terms(int32_t u, int64_t m, int64_t top, double* counts, double* work) {
  // The recurrence starts from no variables, where only the empty multiset exists. With u = 2, m =
  // 1 and top = 2 the array goes from 1 0 0 to 1 1 0 to 1 2 1: two terms of degree 1 and one of
  // degree 2.
  double* g = counts;  // g_(v+1), then g_v, over degrees 0 .. top
  std::fill(g, g + top + 1, 0.0);
  g[0] = 1;
  for (int32_t v = u - 1; v >= 0; --v) {
    double prefix = 0;
    for (int64_t d = 0; d <= top; ++d) {
      prefix += g[d];
      work[d] = prefix;
    }
    // Runs after all prefix sums are ready, as g is overwritten here. The subtracted sum removes
    // the multisets that would use this variable more than m times.
    for (int64_t d = 0; d <= top; ++d) g[d] = work[d] - (d - m - 1 >= 0 ? work[d - m - 1] : 0.0);
  }
}

// Offset of term `t` of degree `d` in the term lists.
int64_t term_offset(const PolynomialSpec& spec, const int64_t* degree_offsets, int32_t d, int32_t t) {
  // t counts over all degrees, so the terms of lower degrees are taken off first. With 2 terms of
  // degree 1 and degree 2 starting at slot 2, term 3 starts at 2 + (3 - 2) x 2 = 4.
  return degree_offsets[d] + static_cast<int64_t>(t - spec.cumulative_terms[d - 1]) * d;
}

// How many times the term's first variable `v` leads it.
int32_t leading_run(const int32_t* term, int32_t degree, int32_t v) {
  int32_t r = 0;
  while (r < degree && term[r] == v) ++r;
  return r;
}

// Row d of the start table, then the terms of degree d + 1.
void grow_terms(PolynomialSpec& spec, const int64_t* degree_offsets, int32_t d, int32_t m) {
  const int32_t u = spec.variable_count;
  const int32_t end = spec.cumulative_terms[d];
  int32_t* row = spec.term_starts + static_cast<int64_t>(d - 1) * u;
  int32_t p = spec.cumulative_terms[d - 1];
  for (int32_t v = 0; v < u; ++v) {
    // p is not set back for the next v: terms are ordered by first variable and, within one,
    // longest leading run first, so every term from row[v] to the end can take v in front. With u
    // = 2, m = 1 and d = 1 the row is 1, 2, and the only new term is 0 1.
    while (p < end) {
      const int32_t* term = spec.term_variables + term_offset(spec, degree_offsets, d, p);
      if (term[0] > v || (term[0] == v && leading_run(term, d, v) < m)) break;
      ++p;
    }
    row[v] = p;
  }
  int32_t* out = spec.term_variables + degree_offsets[d + 1];
  // Putting v in front of a term that starts at v or later keeps each list ascending, so no
  // product is made twice, and keeps the order that the scan for the next degree depends on.
  for (int32_t v = 0; v < u; ++v)
    for (int32_t k = row[v]; k < end; ++k) {
      *out++ = v;
      const int32_t* term = spec.term_variables + term_offset(spec, degree_offsets, d, k);
      out = std::copy(term, term + d, out);
    }
}

const VariableEntry* variable_of(const DesignModel* design, int32_t index) {
  return design->continuous[index].variable;
}

// Adding 0.5 keeps powers of ten off the rounding edge: 9 gives log10(9.5), below 1, so 1 digit;
// 10 gives log10(10.5), above 1, so 2. The value must be at least 1.
int32_t decimal_digits(int32_t value) { return static_cast<int32_t>(std::floor(std::log10(value + 0.5))) + 1; }

// The label length of a term: per run of one variable, the prefix and name
// (r times in the expanded form, with products between; once with the
// exponent in the exponent form), the runs joined by the product symbol.
int64_t term_label_length(const DesignModel* design, const PolynomialSpec& spec, int32_t degree,
                          const int32_t* variables) {
  int64_t length = 0;
  for (int32_t i = 0; i < degree;) {
    int32_t r = 1;
    while (i + r < degree && variables[i + r] == variables[i]) ++r;
    const VariableEntry* v = variable_of(design, variables[i]);
    // Each piece counts one product symbol, and the surplus one is taken off at the return. With
    // prefix s_ and the default symbols, x1 x1 x2 gives 7 + 5 - 1 = 11 for s_x1^2*s_x2, or 10 + 5
    // - 1 = 14 expanded.
    const int64_t piece = spec.prefix_length + (v != nullptr ? v->name_length : 0) + spec.product_length;
    if (spec.label_expand != 0)
      length += piece * r;
    else
      length += piece + (r > 1 ? spec.exponent_length + decimal_digits(r) : 0);
    i += r;
  }
  return length - spec.product_length;
}

// Writes the label of a term (sized by term_label_length) into `buffer`.
void format_polynomial_term(const DesignModel* design, const PolynomialSpec& spec, int32_t degree,
                            const int32_t* variables, char* buffer) {
  char* out = buffer;
  // Appends without a terminator. The space comes from term_label_length, which walks the same
  // runs, so a change to the label form must be made in both functions.
  auto put = [&out](const char* text, int32_t length) {
    if (length > 0) std::memcpy(out, text, static_cast<size_t>(length));
    out += length;
  };
  for (int32_t i = 0; i < degree;) {
    int32_t r = 1;
    while (i + r < degree && variables[i + r] == variables[i]) ++r;
    const VariableEntry* v = variable_of(design, variables[i]);
    const char* name = v != nullptr ? v->name : "";
    const int32_t name_length = v != nullptr ? v->name_length : 0;
    if (i > 0) put(spec.product_symbol, spec.product_length);
    put(spec.prefix, spec.prefix_length);
    put(name, name_length);
    if (spec.label_expand != 0) {
      for (int32_t k = 1; k < r; ++k) {
        put(spec.product_symbol, spec.product_length);
        put(spec.prefix, spec.prefix_length);
        put(name, name_length);
      }
    } else if (r > 1) {
      const int32_t room = spec.exponent_length + decimal_digits(r) + 1;
      out += host_format_text(out, room, "%*s%d", spec.exponent_length, spec.exponent_symbol, r);
    }
    i += r;
  }
}

// A text option's characters, or the default literal.
void text_option(const StatementNode* statement, int32_t slot, const char* fallback, const char** text,
                 int32_t* length) {
  if (!effect_option_text(statement, slot, text, length)) {
    *text = fallback;
    *length = static_cast<int32_t>(std::strlen(fallback));
  }
}

void read_label_options(DesignModel* design, PolynomialSpec& spec, const StatementNode* statement) {
  const bool keep_whole = (design->pass_options & kPassKeepWhole) != 0;
  spec.no_separate = effect_flag(statement, kFlagNoSeparate) ? 1 : 0;
  if (effect_flag(statement, kFlagStandardize))
    spec.standardize = static_cast<uint8_t>(
        std::clamp(effect_option_whole(statement, kEffectSlotStandardize, kStandardizeCenterScale), 0, 3));
  if (spec.standardize != kStandardizeNone) {
    if (effect_flag(statement, kFlagNoPrefix)) {
      spec.prefix = "";
      spec.prefix_length = 0;
    } else {
      text_option(statement, kEffectSlotPrefix, kDefaultPrefix, &spec.prefix, &spec.prefix_length);
    }
  } else {
    spec.prefix = "";
  }
  text_option(statement, kEffectSlotExponent, kDefaultExponent, &spec.exponent_symbol, &spec.exponent_length);
  if (effect_flag(statement, kFlagNoProductSymbol)) {
    spec.product_symbol = "";
    spec.product_length = 0;
  } else {
    text_option(statement, kEffectSlotProductSymbol, kDefaultProduct, &spec.product_symbol, &spec.product_length);
  }
  // Needs no_separate from above: when that flag keeps the terms together, the request for the
  // effect name is dropped unless the pass option keeps effects whole.
  spec.include_name = effect_flag(statement, kFlagIncludeName) && (spec.no_separate == 0 || keep_whole) ? 1 : 0;
  spec.label_expand = effect_flag(statement, kFlagExpand) ? 1 : 0;
  if (effect_flag(statement, kFlagExponent)) {
    if (spec.label_expand != 0) host_write_message(kCatalogueEffects, kMsgExpandWithExponent);
    spec.label_expand = 0;
  }
}

void allocate_standardization(PolynomialSpec& spec, const StatementNode* statement) {
  if (spec.standardize == kStandardizeNone) return;
  HostPool* pool = design_global_pool();
  const int32_t u = spec.variable_count;
  // The mode must have been read before, since it decides which arrays are allocated: centering
  // alone gets no scales, scaling alone no centers.
  if (spec.standardize == kStandardizeCenter || spec.standardize == kStandardizeCenterScale)
    spec.centers = allocate_array<double>(pool, u);
  if (spec.standardize == kStandardizeScale || spec.standardize == kStandardizeCenterScale)
    spec.scales = allocate_array<double>(pool, u);
  spec.standardized_values = allocate_array<double>(pool, u);
  spec.standardize_method = static_cast<uint8_t>(
      std::clamp(effect_option_whole(statement, kEffectSlotStandardizeMethod, kStandardizeRange), 1, 3));
}

// One term: its degree and its variable list.
int32_t degree_of_term(const PolynomialSpec& spec, int32_t t) {
  // cumulative_terms[d] is the number of terms up to degree d: with 0, 2, 5, term 3 has degree 2.
  // t must be below term_count, or the scan would run past the array.
  int32_t d = 1;
  while (spec.cumulative_terms[d] <= t) ++d;
  return d;
}

}  // namespace

int32_t term_start(const PolynomialSpec& spec, int32_t degree, int32_t variable) {
  // A degree without terms may have no row in the table, so the end of its range is returned. If
  // the highest degree has terms, it has no row either, and only lower degrees may be asked for.
  if (spec.terms_by_degree[degree - 1] == 0) return spec.cumulative_terms[degree];
  return spec.term_starts[static_cast<int64_t>(degree - 1) * spec.variable_count + variable];
}

PolynomialSpec* build_polynomial_terms(DesignModel* design, const StatementNode* statement, int32_t variable_count,
                                       EffectName name) {
  const int32_t degree = effect_option_whole(statement, kEffectSlotDegree, kDefaultPolynomialDegree);
  const int32_t max_degree = effect_option_whole(statement, kEffectSlotMaxDegree, degree);
  if (degree < 1) return refuse_degree(design, "DEGREE=", name);
  if (max_degree < 1) return refuse_degree(design, "MDEGREE=", name);
  const int32_t u = variable_count;
  // A variable cannot occur more often than the degree allows. With u = 2, a limit of 1 and degree
  // 5, m is 1 and top is 2, so degrees 3 to 5 stay empty.
  const int64_t m = std::min(max_degree, degree);
  // No term has a degree above u x m: the degrees beyond have no terms.
  const int64_t top = std::min<int64_t>(degree, u * m);
  // Every degree up to `top` has a term and degree 2 has at least
  // u (u - 1) / 2: sizes far beyond a design are refused before counting.
  if (0.5 * top * (top + 1) > kLargestTermSlots || (top >= 2 && 1.0 * u * (u - 1) > kLargestTermSlots))
    return refuse_size(design, name);
  HostPool* pool = design_global_pool();
  auto* counts = allocate_array<double>(pool, top + 1.0);
  auto* work = allocate_array<double>(pool, top + 1.0);
  count_terms(u, m, top, counts, work);
  double slots = 0;
  for (int64_t d = 1; d <= top; ++d) slots += counts[d] * d;
  pool_free(pool, work);
  // The sum is kept in doubles, so a huge count cannot wrap before this test. Once it passes, each
  // count fits the 32-bit casts below.
  if (slots > kLargestTermSlots) {
    pool_free(pool, counts);
    return refuse_size(design, name);
  }

  auto* spec = allocate_array<PolynomialSpec>(pool, 1);
  spec->variable_count = u;
  spec->degree = degree;
  spec->max_variable_degree = max_degree;
  spec->terms_by_degree = allocate_array<int32_t>(pool, degree);
  // Element 0 is not written here, nor are elements 0 and 1 of degree_offsets below; the running
  // sums rely on allocate_array returning zeroed memory.
  spec->cumulative_terms = allocate_array<int32_t>(pool, degree + 1.0);
  for (int32_t d = 1; d <= degree; ++d) {
    const int32_t count = d <= top ? static_cast<int32_t>(counts[d]) : 0;
    spec->terms_by_degree[d - 1] = count;
    spec->cumulative_terms[d] = spec->cumulative_terms[d - 1] + count;
  }
  pool_free(pool, counts);
  spec->term_count = spec->cumulative_terms[degree];
  spec->term_variables = allocate_array<int32_t>(pool, slots);
  // Row d serves the step from degree d to d + 1, so the requested degree needs none. When top is
  // below it, row top is still built but yields no new terms.
  const int64_t rows = std::min<int64_t>(degree - 1, top);
  spec->term_starts = allocate_array<int32_t>(pool, static_cast<double>(rows) * u);

  auto* degree_offsets = allocate_array<int64_t>(pool, top + 2.0);
  for (int64_t d = 1; d <= top; ++d)
    degree_offsets[d + 1] = degree_offsets[d] + static_cast<int64_t>(spec->terms_by_degree[d - 1]) * d;
  // The terms of degree 1 are the single variables in ascending order. Each pass of the next loop
  // reads the terms of the pass before, so the degrees must be grown in sequence.
  for (int32_t v = 0; v < u; ++v) spec->term_variables[v] = v;
  for (int32_t d = 1; d <= rows; ++d) grow_terms(*spec, degree_offsets, d, static_cast<int32_t>(m));
  pool_free(pool, degree_offsets);
  return spec;
}

int32_t polynomial_entry_count(const DesignModel* design, const StatementNode* statement, const PolynomialSpec& spec) {
  if (effect_flag(statement, kFlagNoSeparate) || (design->pass_options & kPassKeepWhole) != 0) return 1;
  return spec.term_count;
}

// The design must have polynomial_entry_count entries available from `first` on. The term list is
// rewritten in place, so this may run only once for a spec.
void build_polynomial_effect(DesignModel* design, int32_t first, PolynomialSpec* spec, const StatementNode* statement,
                             EffectName name) {
  ConstructedEffectEntry& head = design->entries[first];
  // The terms list numeric-variable indices from now on.
  const int32_t* indices = head.numeric_indices;
  int64_t slots = 0;
  for (int32_t d = 1; d <= spec->degree; ++d) slots += static_cast<int64_t>(spec->terms_by_degree[d - 1]) * d;
  for (int64_t k = 0; k < slots; ++k) spec->term_variables[k] = indices[spec->term_variables[k]];

  read_label_options(design, *spec, statement);
  allocate_standardization(*spec, statement);
  head.polynomial = spec;
  head.variable_count = spec->variable_count;
  head.current_values = allocate_array<double>(design_global_pool(), spec->term_count);

  if (polynomial_entry_count(design, statement, *spec) == 1) {
    head.column_count = spec->term_count;
    head.value_count = spec->term_count;
    label_polynomial_terms(design, &head, name.text, name.length);
    return;
  }
  const int32_t* term = spec->term_variables;
  for (int32_t t = 0; t < spec->term_count; ++t) {
    // For t = 0 this is head itself: the offset 0 leaves head.current_values unchanged for the
    // later terms, but its numeric_indices are replaced, so they had to be applied before this
    // loop.
    ConstructedEffectEntry& e = design->entries[first + t];
    const int32_t d = degree_of_term(*spec, t);
    e.kind = kKindPolynomial;
    e.statement_line = head.statement_line;
    e.details = head.details;
    e.is_split_part = 1;
    e.is_continuation = t > 0 ? 1 : 0;
    e.is_primary = t == 0 ? 1 : 0;
    e.group_head = first;
    e.polynomial = spec;
    e.sibling_count = spec->term_count;
    e.variable_count = spec->variable_count;
    e.numeric_count = d;
    // Points into the spec's term list instead of copying it, so that list must live as long as
    // the entries.
    e.numeric_indices = const_cast<int32_t*>(term);
    e.current_values = head.current_values + t;
    e.column_count = 1;
    e.value_count = 1;
    label_polynomial_terms(design, &e, name.text, name.length);
    term += d;
  }
}

int32_t label_polynomial_terms(DesignModel* design, ConstructedEffectEntry* entry, const char* name, int32_t length) {
  if (entry->kind != kKindPolynomial || entry->polynomial == nullptr) return 0;
  const PolynomialSpec& spec = *entry->polynomial;
  HostPool* pool = design_global_pool();
  if (entry->is_split_part != 0) {
    // An entry that already has a name keeps it, so a second call changes nothing; a whole effect
    // is guarded the same way by its labels.
    if (entry->name_length > 0) return 0;
    const int64_t label = term_label_length(design, spec, entry->numeric_count, entry->numeric_indices);
    // Room for the effect name and an underscore: effect p with the term x1^2 gives p_x1^2, 2 + 4
    // characters.
    const int64_t prefix = spec.include_name != 0 ? length + 1 : 0;
    char* text = allocate_array<char>(pool, static_cast<double>(prefix + label) + 1);
    if (prefix > 0) host_format_text(text, static_cast<int32_t>(prefix) + 1, "%*s_", length, name);
    format_polynomial_term(design, spec, entry->numeric_count, entry->numeric_indices, text + prefix);
    entry->name = text;
    entry->name_length = static_cast<int32_t>(prefix + label);
    return 0;
  }
  if (entry->labels != nullptr) return 0;
  // A whole effect gets one label per term, in term order, and takes the plain effect name for the
  // entry itself.
  entry->labels = allocate_array<char*>(pool, spec.term_count);
  entry->label_lengths = allocate_array<int32_t>(pool, spec.term_count);
  const int32_t* term = spec.term_variables;
  for (int32_t t = 0; t < spec.term_count; ++t) {
    const int32_t d = degree_of_term(spec, t);
    const int64_t label = term_label_length(design, spec, d, term);
    entry->labels[t] = allocate_array<char>(pool, static_cast<double>(label) + 1);
    format_polynomial_term(design, spec, d, term, entry->labels[t]);
    entry->label_lengths[t] = static_cast<int32_t>(label);
    entry->max_label_length = std::max(entry->max_label_length, entry->label_lengths[t]);
    term += d;
  }
  entry->name = copy_text_to_pool(pool, name, length);
  entry->name_length = length;
  return 0;
}
