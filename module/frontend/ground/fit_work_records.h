// Records the MODEL statement makes for the fit and its tables: the store
// of the iteration history and the work of the Type 1 sequence. The fitting
// subsystem fills them.
#pragma once

#include <cstdint>

#include "utility_file.h"

// The iteration rows of the current fit, kept in a host utility file (opened
// by the output set-up) and printed after the fit. Made only with ITPRINT
// and without NOPRINT.
struct IterationHistory {
  UtilityHandle file;
  int32_t last_iteration;  // rows written for the current fit
  void* row;               // one row buffer, allocated per BY group by the data preparation
  int32_t row_length;      // bytes of one row: 32 plus 8 per parameter
};

// One row of the iteration history: 32 bytes, then the p coefficients.
struct IterationHistoryRow {
  double iteration;        // 0 for the start
  char step_label[8];      // "INITIAL", "NEWTON" or "HALF(i)", blank-padded
  double ridge_value;      // the ridge of the step that led here (ridging)
  double loglik;
  double* coefficients() { return reinterpret_cast<double*>(this + 1); }
};
static_assert(sizeof(IterationHistoryRow) == 32);

// TYPE1: for each model effect k the log likelihood and the degrees of
// freedom of the model of effects 0 to k, and one status character per
// design column (the eligibility string of the sub-fits).
struct Type1Work {
  double* log_likelihoods;
  int32_t* degrees_of_freedom;
  char* column_status;
};

// One list of effect indices of the containment relations.
struct EffectList {
  int32_t count;
  int32_t* effects;
};
