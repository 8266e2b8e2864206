// The MODEL statement's double, for the tests of the other statements and
// of the step driver: it applies the script's settings (default: TIES=BRESLOW
// with one effect in the model) instead of building the model.
#include "frontend/statements/model_statement.h"
#include "tests/frontend/subsystem_doubles.h"

void process_model_statement(ProcedureState* state, StatementNode* node) {
  record_subsystem_call(state, "process_model_statement");
  if (subsystem_script().model) {
    subsystem_script().model(state, node);
  } else {
    state->settings.ties = kTiesBreslow;
    state->fit.effects_in_model = 1;
  }
}
