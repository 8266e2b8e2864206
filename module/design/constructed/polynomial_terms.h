// The terms of a POLYNOMIAL effect: every monomial of its variables up to
// DEGREE=, with no variable above MDEGREE= in one term, ordered by degree;
// the entries the effect yields and the labels of its terms.
//
// Term tables: degree 1 holds the variables in order; the terms of degree
// d + 1 are, for each variable v in order, v times every degree-d term from
// term_start(d, v) to the end of degree d. So every term lists its
// variables in non-decreasing order and each monomial occurs once.
#pragma once

#include <cstdint>

#include "design/constructed/constructed_effects.h"

struct ConstructedEffectEntry;
struct DesignModel;
struct PolynomialSpec;
struct StatementNode;

// Builds the term tables of an effect of `variable_count` variables, the
// terms listing variable positions 0 .. variable_count - 1 (the build pass
// replaces them by numeric-variable indices). Null after a refusal: DEGREE=
// or MDEGREE= below 1, or more terms than a design holds (message written,
// completion code raised). Nothing is allocated before the checks.
PolynomialSpec* build_polynomial_terms(DesignModel* design, const StatementNode* statement, int32_t variable_count,
                                       EffectName name);

// The entries the effect yields: 1 with NOSEPARATE or when the design keeps
// constructed effects whole, else one per term.
int32_t polynomial_entry_count(const DesignModel* design, const StatementNode* statement, const PolynomialSpec& spec);

// Completes the effect from its first entry (numeric indices registered):
// options, the terms' numeric indices, the current values, the term
// entries with their names, or the whole entry with its labels.
void build_polynomial_effect(DesignModel* design, int32_t first, PolynomialSpec* spec, const StatementNode* statement,
                             EffectName name);

// The first degree-d term (d from 1 to degree - 1) that variable position v
// multiplies into the terms of degree d + 1.
int32_t term_start(const PolynomialSpec& spec, int32_t degree, int32_t variable);

// Names a term entry, or labels a whole entry (once each). 0.
int32_t label_polynomial_terms(DesignModel* design, ConstructedEffectEntry* entry, const char* name, int32_t length);
