/*
 * Turns the terms of contrast statements into rows of coefficients over the design's columns, and
 * checks finished rows for estimability. Each term's values go to the columns of its effect,
 * either as coefficients or, for a constructed effect of one variable given one value, as that
 * effect's columns evaluated at the value. With fill-in on, the coefficients of the named effects
 * are then shared out over the unnamed effects that contain them. This reads the row back, so all
 * terms of a row must be placed first. One work record serves all rows, with its marks cleared for
 * each.
 */
#include "design/hypotheses/contrast_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/constructed/constructed_records.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "design/rows/design_rows.h"
#include "design/hypotheses/effect_containment.h"
#include "missing_values.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "numeric/vector_kernels.h"

namespace {

// One contrast row under construction.
struct RowWork {
  const ContrastRowSpec* spec;
  DesignModel* design;
  DesignContext* context;
  double* row;
  // Marks are also set for the sibling parts of a split spline and for containers already handled
  // for a spline or polynomial; the fill-in passes over every marked effect.
  uint8_t* named;               // per effect: a term of this row names it
  int32_t* effects;             // the row's effects after expansion (fill-in)
  int32_t effect_count;
  int32_t term_count;           // the row's terms
  // Entry p of both arrays belongs together: position pairs_a[p] in the first key list matches
  // position pairs_b[p] in the second.
  int32_t* pairs_a;             // match_key_pairs output
  int32_t* pairs_b;
  int32_t* keys_a;              // member keys of two effects
  int32_t* keys_b;
  int32_t failed_pairs;         // containing effects the fill-in could not serve
};

// The counts are running totals: for terms of 3 and 2 values they are 3 and 5, so term 1 starts at
// value 3 and has 5 - 3 = 2 values.
int32_t values_before(const ContrastRowSpec* spec, int32_t term) {
  return term == 0 ? 0 : spec->value_counts[term - 1];
}

const char* effect_source_name(const ModelEffect& e) {
  return e.source_name != nullptr ? e.source_name : e.name;
}

const ConstructedEffectEntry& member_entry(const DesignModel* design, const ModelEffect& e, int32_t m) {
  return design->entries[e.constructed[m]];
}

// The first entry of the EFFECT statement that made entry `index`.
const ConstructedEffectEntry& statement_head(const DesignModel* design, int32_t index) {
  while (index > 0 && design->entries[index].is_primary == 0) --index;
  // Entry 0 ends the walk even when it is not marked as primary.
  return design->entries[index];
}

// A constructed effect of one variable and no CLASS part: a value given
// for it is a value of that variable.
bool single_variable_effect(const DesignModel* design, const ModelEffect& e) {
  if (e.constructed_count != 1) return false;
  const ConstructedEffectEntry& c = member_entry(design, e, 0);
  // The count covers variables outside the constructed member too, so a spline crossed with
  // another variable does not qualify.
  return (c.numeric_count == 1 || e.expanded_copy != 0) && c.class_count == 0 &&
         count_effect_variables(design, e) == 1;
}

// The coefficient form: the values at the effect's columns in order; those
// of a split effect run on into the columns of its other parts.
void place_coefficients(RowWork& work, const ModelEffect& effect, const double* values, int32_t count) {
  // The count may exceed the effect's own column count for a split effect, which relies on the
  // parts' columns following one another. Fewer values leave the remaining columns untouched.
  std::copy_n(values, count, work.row + effect.first_column);
}

// The value form: the effect's columns evaluated at the value, every other
// variable missing and every CLASS level unknown.
void place_value_columns(RowWork& work, int32_t e, double value) {
  DesignModel* design = work.design;
  DesignContext* context = work.context;
  const ModelEffect& effect = design->effects[e];
  const ConstructedEffectEntry& c = member_entry(design, effect, 0);
  // The whole variable state is overwritten before the one value is set, so a context supplied by
  // the caller does not keep its observation.
  std::fill_n(context->values, design->continuous_count, make_missing_value(kMissingOrdinary));
  std::fill_n(context->levels, design->class_count, -1);
  context->values[c.numeric_indices[0]] = value;
  design->effect_work[e] = {1.0, 0};
  // A split part is evaluated with its whole group, just as the coefficient count covers all the
  // siblings.
  if (c.is_split_part != 0)
    build_effect_group_columns(context, e, 0, work.row);
  else
    build_effect_columns(context, e, work.row);
}

// The coefficients of one term at its effect's columns; a later term of
// the same effect replaces what both write.
void place_term(RowWork& work, int32_t term) {
  const ContrastRowSpec* spec = work.spec;
  const DesignModel* design = work.design;
  const int32_t e = spec->term_effects[term];
  const ModelEffect& effect = design->effects[e];
  const int32_t first_value = values_before(spec, term);
  // A term may have no values: it then writes nothing but still marks its effect as named.
  const int32_t given = spec->value_counts[term] - first_value;
  const int32_t expected = count_effect_coefficients(design, e);
  // The message does not stop the row; the surplus values are dropped by the minimum taken at the
  // end.
  if (given > expected) host_write_message(kCatalogueDesignData, kMsgTooManyContrastValues, effect_source_name(effect));
  work.named[e] = 1;
  if (effect.continuous_count == 0 && effect.class_count == 0) {
    // The parts of a spline split by scales are named with it.
    for (int32_t m = 0; m < effect.constructed_count; ++m) {
      const ConstructedEffectEntry& c = member_entry(design, effect, m);
      if (c.kind != kKindSpline || c.spline == nullptr || c.spline->scale == nullptr) continue;
      const int32_t k = statement_head(design, effect.constructed[m]).statement_entry_count;
      // The parts are taken to be consecutive effects: for effect 4 of a statement with 3 entries,
      // effects 5 and 6 are marked. Without the marks the fill-in could add to them.
      for (int32_t f = e + 1; f < std::min(e + k, design->effect_count); ++f) work.named[f] = 1;
    }
  }
  const double* values = spec->values + first_value;
  if (single_variable_effect(design, effect) && given == 1) {
    place_value_columns(work, e, values[0]);
    return;
  }
  // Several values cannot be one value of the variable; after the message they are still placed as
  // coefficients.
  if (single_variable_effect(design, effect) && given > 1) {
    const char* name = effect_source_name(effect);
    host_write_message(kCatalogueEffects, kMsgSeveralValuesForVariable, static_cast<int32_t>(std::strlen(name)), name);
  }
  place_coefficients(work, effect, values, std::min(given, expected));
}

// The CLASS variables an effect depends on: through its constructed
// members too.
void class_list(const ModelEffect& e, const int32_t** list, int32_t* count) {
  // An effect's own CLASS list leaves out variables that sit inside constructed members, so the
  // dependents are used when there are such members.
  const bool through_members = e.constructed_count > 0;
  *list = through_members ? e.dependents : e.class_members;
  *count = through_members ? e.dependent_count : e.class_count;
}

int32_t shared_classes(const ModelEffect& a, const ModelEffect& b) {
  const int32_t *la = nullptr, *lb = nullptr;
  int32_t na = 0, nb = 0;
  class_list(a, &la, &na);
  class_list(b, &lb, &nb);
  // Null outputs, as only the number of matches is wanted.
  return match_key_pairs(la, na, nullptr, lb, nb, nullptr);
}

// The number of columns the spreading runs over, which must agree with the rows of the level table
// used for the same effect.
int32_t observed_columns(const ModelEffect& e) {
  return e.constructed_count > 0 ? e.column_count : e.combination_count;
}

// Adds c / m to each of F's first m columns.
void spread_evenly(RowWork& work, const ModelEffect& f, double c, int32_t m) {
  if (c == 0 || m == 0) return;
  // Equal shares keep the total: a coefficient of 6 over 3 columns adds 2 to each. Shares are
  // added because several effects may feed the same container.
  for (int32_t j = 0; j < m; ++j) work.row[f.first_column + j] += c / m;
}

// Adds each of E's coefficients in equal parts to F's columns that agree
// with its column at the paired members (positions of the two effects'
// level rows).
void spread_by_rows(RowWork& work, const ModelEffect& e, const int32_t* e_rows, int32_t e_width, int32_t m_e,
                    const ModelEffect& f, const int32_t* f_rows, int32_t f_width, int32_t m_f, int32_t pairs) {
  // For E = A and F = A*B, a coefficient of 1 on the first level of A, seen with two levels of B,
  // adds 0.5 to each of those two columns and nothing to columns of other A levels.
  for (int32_t i = 0; i < m_e; ++i) {
    const double c = work.row[e.first_column + i];
    if (c == 0) continue;
    // The product of column and row width is formed in 64 bits because it can pass the 32-bit
    // range in a large design.
    const int32_t* levels = e_rows + static_cast<int64_t>(i) * e_width;
    auto matches = [&](int32_t j) {
      const int32_t* other = f_rows + static_cast<int64_t>(j) * f_width;
      for (int32_t p = 0; p < pairs; ++p)
        if (other[work.pairs_b[p]] != levels[work.pairs_a[p]]) return false;
      return true;
    };
    // The matches are counted first, since the share is not known until all of F's columns have
    // been looked at.
    int32_t m = 0;
    for (int32_t j = 0; j < m_f; ++j) m += matches(j) ? 1 : 0;
    // Without a matching column there is nothing to divide by, and the coefficient is passed over
    // without counting as a failure.
    if (m == 0 || c / m == 0) continue;
    for (int32_t j = 0; j < m_f; ++j)
      if (matches(j)) work.row[f.first_column + j] += c / m;
  }
}

// Member keys of an effect: its constructed members as -1 - index, then
// its CLASS members; the positions of its column-to-level map.
int32_t member_keys(const ModelEffect& e, int32_t* keys) {
  int32_t n = 0;
  // Index 0 becomes -1 and index 3 becomes -4, so constructed members cannot be confused with
  // CLASS indices, which start at 0. The order of the keys must stay that of the level rows, as
  // matched positions are used to index them.
  for (int32_t m = 0; m < e.constructed_count; ++m) keys[n++] = -1 - e.constructed[m];
  for (int32_t i = 0; i < e.class_count; ++i) keys[n++] = e.class_members[i];
  return n;
}

// Tells whether E's single coefficient may be shared evenly over all of F's columns, for an E that
// has no level map.
bool constant_columns_of(const DesignModel* design, const ModelEffect& e, const ModelEffect& f) {
  // E is the intercept: F must be free of continuous variables, also inside its constructed
  // members.
  if (e.continuous_count == 0 && e.class_count == 0 && e.constructed_count == 0) {
    if (f.continuous_count > 0) return false;
    for (int32_t m = 0; m < f.constructed_count; ++m)
      if (member_entry(design, f, m).numeric_count > 0) return false;
    return true;
  }
  // Otherwise both need the same continuous variables, and whatever F adds through constructed
  // members must be collections of CLASS variables, as for x within x*C.
  if (e.continuous_count == 0 || f.continuous_count == 0) return false;
  for (int32_t m = 0; m < f.constructed_count; ++m) {
    const ConstructedEffectEntry& c = member_entry(design, f, m);
    if (c.kind != kKindCollection || c.numeric_count > 0) return false;
  }
  return compare_key_multisets(e.continuous, e.continuous_count, f.continuous, f.continuous_count) == 0;
}

// Spreads E's coefficients onto F, which contains E. False when the pair
// cannot be served.
bool spread_coefficients(RowWork& work, const ModelEffect& e, const ModelEffect& f) {
  const DesignModel* design = work.design;
  if (e.constructed_count == 0 && f.constructed_count == 0) {
    // Without CLASS members E is the intercept or a purely continuous effect, so its first column
    // carries the whole coefficient.
    if (e.class_count == 0) {
      spread_evenly(work, f, work.row[e.first_column], f.combination_count);
      return true;
    }
    const int32_t pairs =
        match_key_pairs(e.class_members, e.class_count, work.pairs_a, f.class_members, f.class_count, work.pairs_b);
    spread_by_rows(work, e, e.combinations, e.class_count, e.combination_count, f, f.combinations, f.class_count,
                   f.combination_count, pairs);
    return true;
  }
  const int32_t m_f = observed_columns(f), m_e = observed_columns(e);
  // E has no levels to match by, so only an even split is possible, and only where it makes sense
  // for F.
  if (e.map_row_width == 0) {
    if (!constant_columns_of(design, e, f)) return false;
    spread_evenly(work, f, work.row[e.first_column], m_f);
    return true;
  }
  const int32_t na = member_keys(e, work.keys_a), nb = member_keys(f, work.keys_b);
  const int32_t pairs = match_key_pairs(work.keys_a, na, work.pairs_a, work.keys_b, nb, work.pairs_b);
  // With no shared member every column of F would count as a match, so the pair is reported as
  // failed instead.
  if (pairs == 0) return false;
  spread_by_rows(work, e, e.column_levels, e.map_row_width, m_e, f, f.column_levels, f.map_row_width, m_f, pairs);
  return true;
}

// A term of a SPLINE or POLYNOMIAL effect of one variable that the
// statement split into several effects stands for all of them.
int32_t expanded_effect_count(const RowWork& work, int32_t term) {
  const ContrastRowSpec* spec = work.spec;
  const DesignModel* design = work.design;
  const ModelEffect& e = design->effects[spec->term_effects[term]];
  if (e.constructed_count != 1) return 1;
  const ConstructedEffectEntry& c = member_entry(design, e, 0);
  // Only the first entry of a statement expands, and only when the term gave values; the later
  // parts stand for themselves.
  const bool expands = (c.kind == kKindSpline || c.kind == kKindPolynomial) && c.is_primary != 0 &&
                       c.numeric_count == 1 && c.class_count == 0 && count_effect_variables(design, e) == 1 &&
                       spec->value_counts[term] - values_before(spec, term) > 0;
  return expands ? std::max(c.statement_entry_count, 1) : 1;
}

// The completion of one row under less-than-full-rank coding.
void fill_in_row(RowWork& work, int32_t first_term) {
  const DesignModel* design = work.design;
  // The list starts with the row's own effects, each followed by its split parts and cut off at
  // the last effect of the design.
  work.effect_count = 0;
  for (int32_t t = first_term; t < first_term + work.term_count; ++t) {
    const int32_t e = work.spec->term_effects[t];
    const int32_t k = std::min(expanded_effect_count(work, t), design->effect_count - e);
    for (int32_t j = 0; j < k; ++j) work.effects[work.effect_count++] = e + j;
  }
  for (int32_t k = 0; k < work.effect_count; ++k) {
    const int32_t e = work.effects[k];
    const ModelEffect& effect = design->effects[e];
    // Counted in the same way as the shared CLASS variables below, so that the two numbers can be
    // compared.
    const int32_t e_classes = effect.constructed_count > 0 ? effect.dependent_count : effect.class_count;
    const bool spline_or_polynomial =
        effect.constructed_count == 1 && (member_entry(design, effect, 0).kind == kKindSpline ||
                                          member_entry(design, effect, 0).kind == kKindPolynomial);
    for (int32_t f = 0; f < design->effect_count; ++f) {
      // Named effects keep the coefficients the user gave; of the others, only those that strictly
      // contain E receive a share.
      if (work.named[f] != 0 || compare_effects_cached(design, e, f) != kFirstContained) continue;
      const ModelEffect& container = design->effects[f];
      // An effect with neither CLASS variables nor continuous members, such as the intercept,
      // gives nothing to a container with a continuous member.
      if (e_classes + effect.continuous_count == 0 && container.continuous_count > 0) continue;
      // When the row names A and A*B, the container A*B*C is left to A*B: it contains A and shares
      // 2 CLASS variables with the container, more than the 1 of A. Otherwise both would add to
      // the same columns.
      bool more_specific = false;
      for (int32_t g = 0; g < work.effect_count && !more_specific; ++g)
        more_specific = compare_effects_cached(design, e, work.effects[g]) == kFirstContained &&
                        shared_classes(container, design->effects[work.effects[g]]) > e_classes;
      if (more_specific) continue;
      if (!spread_coefficients(work, effect, container)) ++work.failed_pairs;
      // Marked even after a failure, so the other parts of an expanded spline or polynomial do not
      // add to this container again or count it again.
      if (spline_or_polynomial) work.named[f] = 1;
    }
  }
}

// A context of the design's variables, for the value form of constructed
// terms.
DesignContext* make_value_context(HostPool* pool, DesignModel* design) {
  // The record comes zero-filled and only the fields set here are provided. The coding work array
  // is sized for the CLASS variable with the most levels.
  auto* context = allocate_array<DesignContext>(pool, 1);
  context->design = design;
  context->values = allocate_array<double>(pool, design->continuous_count);
  context->levels = allocate_array<int32_t>(pool, design->class_count);
  for (int32_t v = 0; v < design->class_count; ++v)
    context->max_levels = std::max(context->max_levels, design->classes[v].level_count);
  context->coding_work = allocate_array<double>(pool, context->max_levels);
  return context;
}

void free_value_context(HostPool* pool, DesignContext* context) {
  // The pointers are gathered before the first free, so the record itself can go last; arrays made
  // for a count of 0 are null and skipped.
  for (void* block : {static_cast<void*>(context->values), static_cast<void*>(context->levels),
                      static_cast<void*>(context->coding_work), static_cast<void*>(context)})
    if (block != nullptr) pool_free(pool, block);
}

}  // namespace

// The most values a term for this effect can take. A split part of 4 columns in a group of 3
// siblings takes 4 * 3 = 12, because the values run on over the whole group.
int32_t count_effect_coefficients(const DesignModel* design, int32_t effect) {
  const ModelEffect& e = design->effects[effect];
  int64_t count = e.column_count;
  for (int32_t m = 0; m < e.constructed_count; ++m) {
    const ConstructedEffectEntry& c = member_entry(design, e, m);
    if (c.is_split_part != 0) count *= std::max(design->entries[c.group_head].sibling_count, 1);
  }
  return static_cast<int32_t>(std::min<int64_t>(count, 2147483647));
}

// Adds up occurrences rather than distinct variables: a variable used both beside and inside a
// constructed member counts twice.
int32_t count_effect_variables(const DesignModel* design, const ModelEffect& effect) {
  int32_t count = effect.class_count + effect.continuous_count;
  for (int32_t m = 0; m < effect.constructed_count; ++m) {
    const ConstructedEffectEntry& c = member_entry(design, effect, m);
    switch (c.kind) {
      case kKindMultimember: count += c.class_count; break;
      case kKindCollection: count += c.class_count + c.numeric_count; break;
      case kKindSpline: count += c.numeric_count; break;
      case kKindPolynomial: count += c.variable_count; break;
      // A lag effect has two variables besides its within list, so one within variable gives 3.
      case kKindLag: count += (c.lag != nullptr ? c.lag->within_count : 0) + 2; break;
      default: break;
    }
  }
  return count;
}

CoefficientRows* build_contrast_rows(ContrastRowSpec* spec) {
  DesignModel* design = spec->design;
  // All terms are checked before anything is allocated, so the null return leaves nothing to free.
  // An effect without columns is refused as well.
  for (int32_t t = 0; t < spec->term_count; ++t) {
    const int32_t e = spec->term_effects[t];
    if (e < 0 || e >= design->effect_count || design->effects[e].column_count <= 0) return nullptr;
  }
  HostPool* pool = spec->pool;
  const int32_t n = design->column_count;
  CoefficientRows* result = make_coefficient_rows(pool, design, spec->row_count);
  if (spec->term_count == 0) return result;

  int32_t widest = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    widest = std::max({widest, effect.class_count + effect.constructed_count, effect.dependent_count});
  }
  // Repeated keys can each match several times, so two lists of 3 members may give up to 9 pairs.
  const double pair_room = static_cast<double>(widest) * widest;
  RowWork work{};
  work.spec = spec;
  work.design = design;
  work.context = spec->context;
  // Evaluating columns at a value needs a context; a design without constructed effects never
  // takes that path.
  if (work.context == nullptr && design->entry_count > 0) work.context = make_value_context(pool, design);
  work.named = allocate_array<uint8_t>(pool, design->effect_count);
  work.effects = allocate_array<int32_t>(pool, design->effect_count);
  work.pairs_a = allocate_array<int32_t>(pool, pair_room);
  work.pairs_b = allocate_array<int32_t>(pool, pair_room);
  work.keys_a = allocate_array<int32_t>(pool, widest);
  work.keys_b = allocate_array<int32_t>(pool, widest);
  int32_t first_term = 0;
  for (int32_t r = 0; r < spec->row_count; ++r) {
    // Row ends are exclusive running totals: ends of 2 and 5 give the first row terms 0 and 1 and
    // the second terms 2 to 4.
    const int32_t end_term = std::min(spec->row_ends[r], spec->term_count);
    work.row = result->rows + static_cast<int64_t>(r) * n;
    work.term_count = std::max(end_term - first_term, 0);
    std::fill_n(work.named, design->effect_count, uint8_t{0});
    for (int32_t t = first_term; t < end_term; ++t) place_term(work, t);
    if (spec->fill_in != 0 && work.term_count > 0) fill_in_row(work, first_term);
    // An end below the current start yields a row without terms and does not move the start back.
    first_term = std::max(first_term, end_term);
  }
  // Failures of all rows are gathered into one message, and the rows are still returned.
  if (work.failed_pairs > 0) host_write_message(kCatalogueContrastFillIn, kMsgContrastFillInFailed);
  for (void* block :
       {static_cast<void*>(work.named), static_cast<void*>(work.effects), static_cast<void*>(work.pairs_a),
        static_cast<void*>(work.pairs_b), static_cast<void*>(work.keys_a), static_cast<void*>(work.keys_b)})
    if (block != nullptr) pool_free(pool, block);
  // Only a context made here is freed; the caller's own stays with the caller.
  if (spec->context == nullptr && work.context != nullptr) free_value_context(pool, work.context);
  return result;
}

// A row is estimable when multiplying it by the request's matrix gives the row back. Flags are 1
// for rows that fail, and the result is their number. Without a request nothing can be confirmed,
// so every row is flagged.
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
      // The tolerance is relative to the row's largest element; an all-zero row uses 1 and passes,
      // since its projection is zero too.
      if (largest == 0) largest = 1;
      for (int32_t j = 0; j < n && estimable; ++j) {
        double projected = 0;
        // Only the upper triangle of the matrix is read. With matrix rows (1, 1) and (0, 0), the
        // row (1, 1) comes back unchanged, while (1, 0) comes back as (1, 1) and is flagged at its
        // second column.
        for (int32_t k = 0; k <= j; ++k) projected += l[k] * request->rows[static_cast<int64_t>(k) * n + j];
        if (std::fabs(l[j] - projected) > tolerance * largest) estimable = false;
      }
    }
    flags[r] = estimable ? 0 : 1;
    flagged += flags[r];
  }
  return flagged;
}
