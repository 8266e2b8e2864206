// The HAZARDRATIO tables after a Bayesian analysis: each comparison's
// hazard ratio exp(L'b) at every kept draw b of the posterior sample,
// summarised over the draws (mean, standard deviation, the BAYES
// statement's percentiles, the equal-tail and HPD intervals at the
// request's ALPHA=).
#pragma once

#include <cstdint>

#include "frontend/procedure_state.h"

// Where a posterior sample keeps the coefficients.
struct PosteriorCoefficients {
  const char* data_name;        // the published sample
  int32_t iteration_column;     // 1-based variable number of Iteration; the parameters follow it
  int32_t parameter_count;      // parameters per draw
  int32_t first;                // the first coefficient's place among them (after any baseline parameters)
  int32_t count;                // coefficients in the draw
  const int32_t* columns;       // the design column of each; null: the p design columns in order
  int32_t kept;                 // draws to summarise
};

void print_bayes_hazard_ratios(ProcedureState* state, const PosteriorCoefficients& draws);
