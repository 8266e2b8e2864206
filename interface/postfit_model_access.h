// What the post-fitting bridge reads of the procedure beyond the items the
// post-fit store hands it: the coefficient rows that the statements' effect
// terms and CLASS levels stand for, built by the design that coded the
// columns. The procedure makes one record per step (the item store's
// `model_access`); every routine takes the record's `context` back, runs on
// the step's thread and answers for the BY group being stored.
#pragma once

#include <cstddef>
#include <cstdint>

struct EffectNode;

// The BY group's fit as the bridge needs to know it.
struct PostfitGroupFacts {
  int32_t parameter_count;   // p: the design columns
  int32_t fit_converged;     // 1 when the fit converged
  int32_t glm_coding;        // 1 under less-than-full-rank CLASS coding
  int32_t bayesian;          // 1 for a Bayesian fit: posterior draws in place of the estimates
  // The columns of the effects in the final model, which the post-fit
  // store's items run over (all p without selection): kept_count design
  // columns, ascending, valid while the group is stored; null for 0 to p - 1.
  int32_t kept_count;
  int32_t variable_count;    // the numeric model variables of items 14 and 15
  const int32_t* kept_columns;
};
static_assert(sizeof(PostfitGroupFacts) == 32);

// The terms of a statement whose rows name effects and their coefficients
// (ESTIMATE): term t names `effects[t]`; its values run from
// values[value_ends[t - 1]] (0 for t = 0) to values[value_ends[t] - 1];
// row r holds the terms from row_ends[r - 1] (0 for r = 0) to
// row_ends[r] - 1.
struct PostfitTerms {
  int32_t term_count;
  int32_t row_count;
  const EffectNode* const* effects;
  const int32_t* value_ends;
  const double* values;
  const int32_t* row_ends;
  const char* statement_label;   // for messages: the statement's name with its first row's label
  double singular;               // tolerance of the estimability check
};
static_assert(sizeof(PostfitTerms) == 56);

// One level combination of an effect's CLASS members, with the row of its
// least-squares mean: the linear predictor at that combination, continuous
// variables at their means and the other CLASS variables averaged. Whether
// the mean is estimable is the bridge's check (it has the crossproducts
// whose intercept column fixes the level of the means).
struct PostfitLevelRow {
  const double* coefficients;   // p doubles, valid during the visit only
  // 1, or 0 when the row is incomplete: a level combination it averages
  // over has no column (less-than-full-rank coding), so that neither the
  // mean nor any comparison that involves it is estimable.
  int32_t complete;
  int32_t member_count;         // the effect's CLASS members, at most kPostfitMaxMembers
  const char* const* member_names;
  const char* const* level_texts;   // the formatted level of each member
  const int32_t* level_indices;     // the level index of each member
};
inline constexpr int32_t kPostfitMaxMembers = 8;

// Called once per level combination, in level order with the last member
// varying fastest; a nonzero answer stops the walk.
using PostfitLevelVisitFn = int32_t (*)(void* sink, const PostfitLevelRow* row);

// One level combination of one model effect, for scoring code: the
// effect's columns at that combination with each continuous member at 1,
// so that the effect adds (sum of columns x coefficients) x the product of
// its continuous members to the linear predictor.
struct PostfitEffectTerm {
  const char* effect_name;
  int32_t first_column;
  int32_t column_count;
  const double* columns;               // column_count values; valid during the visit only
  int32_t continuous_count;
  int32_t class_count;                 // at most kPostfitMaxMembers
  const char* const* continuous_names;
  const char* const* class_names;
  const int32_t* class_numeric;        // per CLASS member: 1 numeric, 0 character
  const double* raw_numbers;           // per CLASS member: the level's value (numeric)
  const char* const* raw_texts;        // per CLASS member: the level's value (character),
  const int32_t* raw_lengths;          // raw_lengths[m] bytes without trailing blanks
  int32_t usable;                      // 0: constructed members, or too many CLASS members:
                                       // no code can stand for the effect
  int32_t has_columns;                 // 0: the combination has no column (absent under GLM coding)
};

// Called once per effect of the model and level combination of its CLASS
// members, effects in design order; a nonzero answer stops the walk.
using PostfitTermVisitFn = int32_t (*)(void* sink, const PostfitEffectTerm* term);

// Margins of the other CLASS variables in a least-squares mean.
enum PostfitMargins : int32_t {
  kPostfitBalancedMargins = 0,   // each level combination weighs the same
  kPostfitObservedMargins = 1,   // as often as the observations hold it
};

// AT of LSMEANS: continuous variables held at the values given in place of
// their means.
struct PostfitAtValues {
  int32_t count;
  const char* const* names;   // NUL-terminated, as written
  const double* values;
};

struct PostfitModelAccess {
  void* context;
  void (*describe_group)(void* context, PostfitGroupFacts* facts);
  // The design column's parameter name (`length` bytes, not terminated).
  const char* (*parameter_name)(void* context, int32_t column, int32_t* length);
  // The rows of `terms` (row_count x p, row after row) and one flag per row,
  // 1 when the row is not estimable. Nonzero after a message when a term
  // names no effect of the model.
  int32_t (*term_rows)(void* context, const PostfitTerms* terms, double* rows, int32_t* not_estimable);
  // One flag per row of `rows` (k x p, row after row), 1 when the row is not
  // estimable.
  void (*check_rows)(void* context, const double* rows, int32_t k, double singular, int32_t* not_estimable);
  // Visits the least-squares-mean rows of `effect`'s level combinations,
  // the continuous variables at their means or at the values of `at` (none
  // when null). Returns 0 after the walk, the visit's nonzero answer when it
  // stopped it, and -1 after a message when the effect is no effect of the
  // model with CLASS members only, has more members than a row describes,
  // or `at` names no continuous variable of the model.
  int32_t (*level_rows)(void* context, const EffectNode* effect, int32_t margins, const PostfitAtValues* at,
                        PostfitLevelVisitFn visit, void* sink);
  // Visits every effect's level combinations (scoring code); returns the
  // visit's nonzero answer when it stopped the walk, else 0.
  int32_t (*effect_terms)(void* context, PostfitTermVisitFn visit, void* sink);
  // The name of numeric model variable v of items 14 and 15 (`length`
  // bytes, not terminated).
  const char* (*variable_name)(void* context, int32_t v, int32_t* length);
};
static_assert(offsetof(PostfitModelAccess, level_rows) == 40);

// One row's posterior under a Bayesian fit: the chain library's summary of
// the row's draws. A value that cannot be computed is missing.
struct PostfitPosteriorSummary {
  double mean;
  double std_dev;
  double equal_tail[2];   // lower and upper, alpha / 2 in each tail
  double hpd[2];          // the narrowest interval that holds 1 - alpha of the draws
};

// The summaries that the post-fit store of a Bayesian fit offers in the
// item store (its `mcmc_summary`), made by the procedure once per step.
struct PostfitMcmcSummary {
  void* context;
  // Summarises `count` draws at `alpha`; with `exponentiate` the draws of
  // exp of each (a draw whose exponential overflows is missing and left
  // out). `name` (`length` bytes) names the row in the library's messages.
  // Nonzero after a message when the summary's memory could not be had.
  int32_t (*summarize)(void* context, const double* draws, int32_t count, double alpha, int32_t exponentiate,
                       const char* name, int32_t length, PostfitPosteriorSummary* out);
};
