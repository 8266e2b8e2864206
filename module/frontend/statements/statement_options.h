// The option handler through which the statement walk hands most parsed
// statements to the module: switched by a statement code, it fills the
// ProcedureState and the request records from the statement's flag bytes
// and option slots.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

enum StatementCode : int32_t {
  kStatementProc = 1,
  kStatementTest = 3,
  kStatementStrata = 4,
  kStatementContrast = 5,
  kStatementFreq = 7,
  kStatementWeight = 8,
  kStatementOutput = 9,
  kStatementBaseline = 10,
  kStatementAssess = 11,
  kStatementBayes = 12,
  kStatementHazardRatio = 13,
};

// Any other code does nothing.
void apply_statement_options(ProcedureState* state, StatementNode* node, int32_t code);

// Ends the step (message 101, unusable input) when the PROC statement has
// no DATA= data set.
void require_input_data(StepSettings* settings, const StatementNode* proc);

// The handlers behind the codes of this front end's options.
void apply_proc_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output,
                        StatementNode* node);
void apply_plot_options(StepSettings* settings, OutputSetup* output, StatementNode* node);
void apply_ev_zph_options(StepLedger* ledger, StepSettings* settings, OutputSetup* output, StatementNode* node);
void apply_strata_options(StepLedger* ledger, StepSettings* settings, StatementNode* node);
void apply_freq_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, StatementNode* node);
void apply_weight_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, StatementNode* node);
void apply_assess_options(StepLedger* ledger, StepSettings* settings, StatementNode* node);
void apply_test_options(StepLedger* ledger, StepSettings* settings, StatementNode* node);
void apply_contrast_options(StepLedger* ledger, StepSettings* settings, FitState* fit, StatementNode* node);
void apply_hazard_ratio_options(StepLedger* ledger, StepSettings* settings, StatementNode* node);
void apply_bayes_options(StepLedger* ledger, StepSettings* settings, FitState* fit, OutputSetup* output,
                         StatementNode* node);
