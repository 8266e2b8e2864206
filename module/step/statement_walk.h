// The walk over the parsed statements: the records that other statements
// depend on, then every statement in source order through its handler,
// with the rules on which statements count (only the first MODEL, STRATA,
// FREQ, WEIGHT, OUTPUT, BASELINE and BAYES) and which are ignored in the
// company of BAYES, RANDOM or EVENTCODE=.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// What the walk found: the first statement of each first-only kind, how
// many of each there were, and the TEST statements handed on. (The parse
// already warned about each first-only statement given more than once.)
struct StatementWalk {
  StatementNode* model;
  StatementNode* strata;
  StatementNode* output;
  StatementNode* baseline;
  StatementNode* weight;
  int32_t model_count;
  int32_t strata_count;
  int32_t freq_count;
  int32_t weight_count;
  int32_t output_count;
  int32_t baseline_count;
  int32_t bayes_count;
  int32_t test_count;
  bool has_roc_statement;
};

// The records that other statements depend on, each made from the first
// statement that asks for it: the competing-risks flag of MODEL
// EVENTCODE=, BayesSettings, the DIRADJ request, RandomEffectSpec and the
// post-fitting bridge object.
void make_dependent_records(StepLedger* ledger, StepSettings* settings, InferenceResults* inference,
                            StatementNode* first);

// Hands every statement, in source order, to its handler.
StatementWalk walk_statements(ProcedureState* state, StatementNode* first);
