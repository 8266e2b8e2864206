// The requests that cannot run with the rest of the step: an ASSESS request
// that the data layout rules out is dropped with a note, a ROC analysis
// that the step's features rule out is refused with a note, and the
// alternative engine refuses the features it does not support by ending
// the step.
#pragma once

#include "frontend/ground/procedure_state.h"

// Drops the ASSESS request when the model or the data layout rules it out;
// the completion code is unchanged.
void drop_incompatible_assess(StepLedger* ledger, StepSettings* settings, FitState* fit);

// Writes the note of the first feature that rules the ROC analysis out and
// answers true; false when the analysis may run.
bool refuse_roc_analysis(StepSettings* settings, const StatementNode* first);

// Ends the step with 3000 after the message of the first feature that the
// alternative engine does not support.
void refuse_engine_features(StepSettings* settings, const StatementNode* first);

// True when the step holds a programming statement other than FORMAT.
bool has_programs_beyond_format(const StatementNode* first);
