/*
 * Turns contrast specifications, given as effects with lists of values, into rows of coefficients
 * over the design's columns, and tests finished rows for estimability. Each row is built in two
 * steps: the coefficients the caller gave are placed at their effects' columns, then, if fill-in
 * is asked for, they are spread to the effects that contain those terms. One RowWork serves all
 * rows; its row pointer, term range and effect marks are set anew for each, and all terms of a row
 * must be placed before any is spread.
 */
#include "design/tests/contrast_rows.h"

#include <algorithm>
#include <cmath>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/tests/effect_containment.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "numeric/vector_kernels.h"

namespace {

// One contrast row under construction.
struct RowWork {
  const ContrastRowSpec* spec;
  const DesignModel* design;
  double* row;
  uint8_t* named;               // per effect: a term of this row names it
  const int32_t* terms;         // the row's term effects
  int32_t term_count;
  int32_t* pairs_a;             // match_key_pairs output, class_count^2 each
  int32_t* pairs_b;
};

// The entries of value_counts are running totals, not sizes: with {2, 5}, term 0 owns values 0 to
// 1 and term 1 owns values 2 to 4, so this returns 2 for term 1.
int32_t values_before(const ContrastRowSpec* spec, int32_t term) {
  return term == 0 ? 0 : spec->value_counts[term - 1];
}

const char* effect_source_name(const ModelEffect& e) {
  return e.source_name != nullptr ? e.source_name : e.name;
}

// The coefficients of one term at its effect's columns; a later term of
// the same effect replaces what both write.
void place_term(RowWork& work, int32_t term) {
  const ContrastRowSpec* spec = work.spec;
  const int32_t e = spec->term_effects[term];
  const ModelEffect& effect = work.design->effects[e];
  const int32_t first_value = values_before(spec, term);
  const int32_t given = spec->value_counts[term] - first_value;
  const int32_t expected = count_effect_coefficients(work.design, e);
  if (given > expected) host_write_message(kCatalogueDesignData, kMsgTooManyContrastValues, effect_source_name(effect));
  // The mark keeps fill_in_row from adding to columns whose coefficients the caller gave.
  work.named[e] = 1;
  // Surplus values are dropped after the message; when too few are given, the effect's remaining
  // columns stay as they were.
  const int32_t used = std::min(given, expected);
  std::copy_n(spec->values + first_value, used, work.row + effect.first_column);
}

// Spreads E's coefficients over the matching columns of F, which contains
// E: each observed combination of E gives its coefficient in equal parts
// to F's combinations that agree with it at the CLASS members both have.
void spread_coefficients(RowWork& work, const ModelEffect& e, const ModelEffect& f) {
  double* row = work.row;
  if (e.class_count == 0) {
    // An effect without CLASS members has one coefficient, shared by all of F's columns: 1 over
    // four combinations gives 0.25 to each.
    const double c = row[e.first_column];
    const int32_t m = f.combination_count;
    if (c == 0 || m == 0) return;
    for (int32_t j = 0; j < m; ++j) row[f.first_column + j] += c / m;
    return;
  }
  // The two pair lists hold positions, not levels: entry p of pairs_a indexes E's members and
  // entry p of pairs_b the matching member of F.
  const int32_t pairs =
      match_key_pairs(e.class_members, e.class_count, work.pairs_a, f.class_members, f.class_count, work.pairs_b);
  for (int32_t i = 0; i < e.combination_count; ++i) {
    const double c = row[e.first_column + i];
    if (c == 0) continue;
    const int32_t* levels = e.combinations + static_cast<int64_t>(i) * e.class_count;
    auto matches = [&](int32_t j) {
      const int32_t* other = f.combinations + static_cast<int64_t>(j) * f.class_count;
      for (int32_t p = 0; p < pairs; ++p)
        if (other[work.pairs_b[p]] != levels[work.pairs_a[p]]) return false;
      return true;
    };
    // The matches are counted first because the divisor must be known before anything is added. If
    // level 1 of A was observed with only two of three levels of B, its coefficient 1 gives 0.5 to
    // each of those two columns of A*B, not 1/3.
    int32_t m = 0;
    for (int32_t j = 0; j < f.combination_count; ++j) m += matches(j) ? 1 : 0;
    if (m == 0 || c / m == 0) continue;
    for (int32_t j = 0; j < f.combination_count; ++j)
      if (matches(j)) row[f.first_column + j] += c / m;
  }
}

// F is passed over for E when a more specific term G of the row, one that
// contains E, shares more CLASS members with F than E has.
bool more_specific_term(const RowWork& work, int32_t e, const ModelEffect& f, int32_t e_classes) {
  const DesignModel* design = work.design;
  for (int32_t k = 0; k < work.term_count; ++k) {
    const int32_t g = work.terms[k];
    if (compare_effects_cached(design, e, g) != kFirstContained) continue;
    const ModelEffect& other = design->effects[g];
    // Null outputs ask only for the number of shared members. For E = A, F = A*B*C and G = A*B in
    // the row, G shares two members with F against E's one, so F is left to G.
    if (match_key_pairs(f.class_members, f.class_count, nullptr, other.class_members, other.class_count, nullptr) >
        e_classes)
      return true;
  }
  return false;
}

// The completion of one row under less-than-full-rank coding.
void fill_in_row(RowWork& work) {
  const DesignModel* design = work.design;
  for (int32_t k = 0; k < work.term_count; ++k) {
    const int32_t e = work.terms[k];
    const ModelEffect& effect = design->effects[e];
    for (int32_t f = 0; f < design->effect_count; ++f) {
      // Only unnamed effects are written and only named ones are read, so filling one container
      // cannot change the coefficients still to be spread. Several terms may add to the same
      // container.
      if (work.named[f] != 0 || compare_effects_cached(design, e, f) != kFirstContained) continue;
      const ModelEffect& container = design->effects[f];
      const int32_t e_classes = effect.class_count;
      // An effect with neither CLASS nor continuous members is not spread into containers that
      // have continuous members.
      if (e_classes + effect.continuous_count == 0 && container.continuous_count > 0) continue;
      if (more_specific_term(work, e, container, e_classes)) continue;
      spread_coefficients(work, effect, container);
    }
  }
}

}  // namespace

int32_t count_effect_coefficients(const DesignModel* design, int32_t effect) {
  return design->effects[effect].column_count;
}

// Returns null, before allocating anything, when a term names an effect outside the model or one
// without columns. Without terms the rows are returned as they were made.
CoefficientRows* build_contrast_rows(ContrastRowSpec* spec) {
  DesignModel* design = spec->design;
  for (int32_t t = 0; t < spec->term_count; ++t) {
    const int32_t e = spec->term_effects[t];
    if (e < 0 || e >= design->effect_count || design->effects[e].column_count <= 0) return nullptr;
  }
  HostPool* pool = spec->pool;
  const int32_t n = design->column_count;
  CoefficientRows* result = make_coefficient_rows(pool, design, spec->row_count);
  if (spec->term_count == 0) return result;

  // No effect has more CLASS members than this, so its square bounds the pairs of any two effects.
  // The product is formed in double, where it cannot overflow an int32_t.
  int32_t widest = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) widest = std::max(widest, design->effects[e].class_count);
  RowWork work{spec, design, nullptr, allocate_array<uint8_t>(pool, design->effect_count), nullptr, 0,
               allocate_array<int32_t>(pool, static_cast<double>(widest) * widest),
               allocate_array<int32_t>(pool, static_cast<double>(widest) * widest)};
  int32_t first_term = 0;
  for (int32_t r = 0; r < spec->row_count; ++r) {
    // Row ends are running totals too, cut off at the number of terms: ends {2, 3} give row 0 the
    // terms 0 and 1, and row 1 the term 2.
    const int32_t end_term = std::min(spec->row_ends[r], spec->term_count);
    work.row = result->rows + static_cast<int64_t>(r) * n;
    work.terms = spec->term_effects + first_term;
    work.term_count = std::max(end_term - first_term, 0);
    std::fill_n(work.named, design->effect_count, uint8_t{0});
    for (int32_t t = first_term; t < end_term; ++t) place_term(work, t);
    if (spec->fill_in != 0 && work.term_count > 0) fill_in_row(work);
    // An end below its predecessor gives an empty row; the maximum keeps the next row from taking
    // terms already used.
    first_term = std::max(first_term, end_term);
  }
  for (void* block : {static_cast<void*>(work.named), static_cast<void*>(work.pairs_a), static_cast<void*>(work.pairs_b)})
    if (block != nullptr) pool_free(pool, block);
  return result;
}

// A flag of 1 marks a row that is not estimable, and the result is the number of such rows.
// Without a request there is nothing to test against, so every row is flagged.
int32_t check_rows_estimable(const CoefficientRows* rows, const HypothesisRequest* request, double tolerance,
                             int32_t* flags) {
  const int32_t n = rows->design->column_count;
  if (request == nullptr) {
    std::fill_n(flags, rows->row_count, 1);
    return rows->row_count;
  }
  int32_t flagged = 0;
  for (int32_t r = 0; r < rows->row_count; ++r) {
    const double* l = rows->rows + static_cast<int64_t>(r) * n;
    bool estimable = !(n > 0 && any_missing(l, n) != 0);
    if (estimable) {
      double largest = n > 0 ? max_abs_element(l, n) : 0;
      // Keeps the tolerance from becoming zero for a row of zeros, whose projection is also zero
      // and which therefore passes.
      if (largest == 0) largest = 1;
      for (int32_t j = 0; j < n && estimable; ++j) {
        double projected = 0;
        // Only elements on or above the diagonal of the request's matrix are read, hence the bound
        // k <= j.
        for (int32_t k = 0; k <= j; ++k) projected += l[k] * request->rows[static_cast<int64_t>(k) * n + j];
        // The tolerance is relative to the row's largest coefficient: 1e-4 with a largest element
        // of 2 allows a difference of 2e-4 in each column.
        if (std::fabs(l[j] - projected) > tolerance * largest) estimable = false;
      }
    }
    flags[r] = estimable ? 0 : 1;
    flagged += flags[r];
  }
  return flagged;
}
