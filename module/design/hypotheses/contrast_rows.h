// Contrast rows: the coefficient rows over the design columns that a
// CONTRAST statement's terms give, and the test of their estimability.
//
// A term is a model effect followed by values, taken as the coefficients of
// the effect's columns in order; the single value of a constructed effect
// of one variable (a spline of x, say) is a value of that variable, and
// the row receives the effect's columns evaluated there. Under less-than-full-rank coding each row
// is completed: every effect that contains a named effect, and is not named
// itself, receives that effect's coefficients spread evenly over its
// matching columns, so that A 1 -1 in a model A, B, A*B also compares the
// A*B columns of the two levels of A.
//
// The specification is only read: building the rows of the same statement
// again (the next BY group) gives the same rows.
#pragma once

#include <cstdint>

#include "design/hypotheses/hypothesis_matrix.h"

struct DesignContext;
struct HostPool;
struct ModelEffect;

struct ContrastRowSpec {
  HostPool* pool;                // the rows and the work come from it
  int32_t row_count;             // r
  DesignModel* design;
  int32_t term_count;
  const int32_t* term_effects;   // the effect index of each term, in statement order
  const int32_t* value_counts;   // per term: the values up to and including it
  int32_t value_count_length;
  const double* values;          // every term's values, term after term
  const int32_t* row_ends;       // per row: the terms up to and including it
  int32_t fill_in;               // 1 under less-than-full-rank coding
  DesignContext* context;        // for constructed effects; made for the call when null
};

// The rows (r x n from the ContrastRowSpec's pool), or null when a term names an
// effect outside the design or one without columns. More values than an
// effect takes: message 172/236 naming it, the extra values ignored.
// Several values for a constructed effect of one variable: message 174/38,
// and they are taken as coefficients. Containing effects the fill-in
// cannot serve: message 183/300, once per call.
CoefficientRows* build_contrast_rows(ContrastRowSpec* spec);

// The values a term of effect `effect` may carry: its column count, times
// the parts of its split constructed members.
int32_t count_effect_coefficients(const DesignModel* design, int32_t effect);
// The variables an effect involves, its constructed members' included.
int32_t count_effect_variables(const DesignModel* design, const ModelEffect& effect);

// The rows that are not estimable: a row holding a missing value, or a row
// L for which L differs from L H by more than tolerance x max|L| in some
// column, H the request's working rows (the general form of the estimable
// functions; only its upper triangle is read). One flag per row (1 not
// estimable); without a request every row is flagged. Returns the number
// flagged.
int32_t check_rows_estimable(const CoefficientRows* rows, const HypothesisRequest* request, double tolerance,
                             int32_t* flags);
