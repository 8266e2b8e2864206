// A normal prior read from an INPUT= data set: MEAN, PRECISION, VAR and COV
// rows keyed by `_TYPE_` (upper-cased; COVARIANCE, PRECISIONS and VARIANCE
// qualify by their first characters), a COV row matched to its parameter
// by `_NAME_` or, without `_NAME_`, by its order among the COV rows. The
// covariance may be given in the lower triangle, the upper or both; where
// both give a pair, they must agree to 1e-4 of the two standard
// deviations' product.
//
// One reader serves every Bayesian model: the caller hands in the block of
// parameters the prior covers (their names and their places among the
// data set's bound values) and receives the prior's means and its
// precisions or covariance.
#pragma once

#include <cstdint>

#include "design/description/design_copies.h"

struct BayesDataSet;
struct ProcedureState;
struct StepLedger;
struct StepSettings;

// The block of parameters the prior covers.
struct NormalPriorLayout {
  int32_t count;               // m
  const int32_t* places;       // each parameter's slot among the data set's values, -1 for none
  const ColumnNameRef* names;  // each parameter's name, for `_NAME_` and the messages
  // Per parameter '1' when its COV rows and columns are taken; a parameter
  // marked otherwise (a coefficient the fit could not estimate) keeps the
  // variance 1e6 without covariances. Null: every parameter.
  const char* covariance_used;
};

// The rules of the two kinds of prior that read such a data set:
// - coefficients (and a joint prior over log hazards and coefficients): a
//   missing MEAN, PRECISION or VAR value stands for 0, 1e-6 or 1e6, a COV
//   pair never given is 0 and a variance never given 1e6; a second MEAN,
//   PRECISION or VAR row is refused;
// - log hazards and spline parameters: every value must be given; a later
//   row of a kind replaces an earlier one.
enum NormalPriorRules : int32_t {
  kRulesCoefficients = 0,
  kRulesBaseline = 1,
};

// The prior over the block, from the BY group's pool.
struct NormalPriorBlock {
  int32_t count;
  double* mean;        // null: zero means (no MEAN row)
  double* precisions;  // null for a covariance prior
  double* cov;         // packed lower triangle; null for a precision prior
  double* work;        // m doubles for the covariance's solves
};

// Reads the BY group's rows of the data set. 0 with `out` filled, or 1
// after a message naming the data set (completion code at least 108).
int32_t read_normal_prior(StepLedger* ledger, StepSettings* settings, BayesDataSet* set,
                          const NormalPriorLayout& layout, NormalPriorRules rules, NormalPriorBlock* out);
