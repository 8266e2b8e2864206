/*
 * Routes one parsed statement to its handler by statement code and hands over only the parts of
 * ProcedureState that the handler takes: the ledger and settings go to all of them, the design,
 * fit and output records to some.
 */
#include "frontend/statements/statement_options.h"


void apply_statement_options(ProcedureState* state, StatementNode* node, int32_t code) {
  switch (code) {
    case kStatementProc:
      return apply_proc_options(&state->ledger, &state->settings, &state->design, &state->output, node);
    case kStatementTest: return apply_test_options(&state->ledger, &state->settings, node);
    case kStatementStrata: return apply_strata_options(&state->ledger, &state->settings, node);
    case kStatementContrast: return apply_contrast_options(&state->ledger, &state->settings, &state->fit, node);
    case kStatementFreq: return apply_freq_options(&state->ledger, &state->settings, &state->design, node);
    case kStatementWeight: return apply_weight_options(&state->ledger, &state->settings, &state->design, node);
    case kStatementAssess: return apply_assess_options(&state->ledger, &state->settings, node);
    case kStatementBayes:
      return apply_bayes_options(&state->ledger, &state->settings, &state->fit, &state->output, node);
    case kStatementHazardRatio: return apply_hazard_ratio_options(&state->ledger, &state->settings, node);
    // The OUTPUT and BASELINE codes have no case above, so they too return with the state and node
    // untouched.
    default: return;
  }
}
