/*
 * Processes a MODEL statement as a fixed sequence of steps that share one ProcedureState. The
 * design is built first because binding the response compares its variables with those of the
 * design. Selection options are read before the effects get their starting status from them.
 */
#include "frontend/statements/model_statement.h"

#include "frontend/statements/model_statement_parts.h"
#include "frontend/statements/option_slots.h"

namespace {
constexpr double kDefaultSingular = 1e-12;
}  // namespace

void process_model_statement(ProcedureState* state, StatementNode* node) {
  build_model_design(&state->ledger, &state->settings, &state->design, &state->fit, node);
  bind_model_response(&state->ledger, &state->settings, &state->design, node);
  levelize_model_design(state);
  // Under NOFIT no fit option is read: they keep zero.
  if (read_model_test_options(&state->ledger, &state->settings, &state->design, &state->fit, node)) {
    read_selection_options(&state->ledger, &state->settings, &state->design, &state->output, node);
    drop_options_of_other_analyses(&state->settings, node);
    read_fit_controls(&state->settings, node);
  }
  read_initial_option(&state->ledger, &state->settings, &state->fit, node);
  read_ties(&state->ledger, &state->settings, node);
  state->settings.singular = slot_number(node, kModelSingularSlot, kDefaultSingular);
  allocate_model_work(&state->ledger, &state->settings, &state->design, &state->fit);
  // Needs the INCLUDE= and START= counts read above and an existing fit->effect_status, so it
  // cannot move up.
  prepare_effect_selection(&state->ledger, &state->settings, &state->design, &state->fit);
}
