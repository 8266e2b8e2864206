// Firth's penalty on the BRESLOW likelihood: log L + 1/2 log det I, whose
// score is U_k + 1/2 tr(I^-1 dI/dbeta_k); the information stays the
// unpenalised one.
#pragma once

#include "likelihood/record_rows.h"
#include "frontend/ground/procedure_state.h"

// A derivative block of order m (derivative_block.h) that a BRESLOW pass
// just filled, and the m pivot marks of its sweep. The Newton evaluators
// penalise the state's own block; the FIRTH members of the evaluator
// families their own, so that the fit's block and marks survive them.
struct FirthBlock {
  double* block;
  char* status;
};

// Adds the penalty to *value and, when `score` is set, to the block's score
// row, at `point` over the rows' m columns. The log determinant and the
// trace run over the pivots that pass the SINGULAR= test (marked '1' in the
// status); the swept inverse is left in the block's scratch region. The
// derivatives dI/dbeta_k take one more pass over the records for each k,
// over per-event risk sets when `per_event` is set.
void add_firth_penalty(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                       FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                       const FirthBlock& firth, double* value, bool score, bool per_event);
