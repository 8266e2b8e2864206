#include "step/step_termination.h"

#include <cstddef>

#include "bayes/models/frailty/frailty_analysis.h"
#include "frontend/ground/bridge_loading.h"
#include "frontend/ground/procedure_state.h"
#include "host/fit_workers.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/step_records.h"

namespace {

template <class Bridge>
void clean_up_bridge(Bridge* bridge) {
  if (bridge != nullptr) call_bridge_operation_with_zero(bridge, bridge->operations, 0);
}

void clean_up_optimizer(FitState* fit) {
  if (fit->optimizer_live != 1 && fit->optimizer_live != -1) return;
  if (fit->optimizer != nullptr) call_bridge_operation(fit->optimizer, fit->optimizer->operations, kOptimizerCleanUp);
  fit->optimizer_live = 0;
}

// Sends the clean-up request straight to the output manager, through the
// completion routine of its first method table, without the method search.
HostStatus clean_up_output_manager(HostObject* manager) {
  if (manager == nullptr || manager->methods == nullptr) return kStatusOk;
  const MethodTable* table = manager->methods;
  MethodOps* ops = table->completion;
  if (ops == nullptr || ops->routine == nullptr) return kStatusOk;
  return ops->routine(manager, table->completion_instance, kOperationTerminate, 0, nullptr);
}

}  // namespace

void on_step_termination() {
  ProcedureState* state = current_step_context()->procedure_state;
  if (state == nullptr || state->ledger.terminated) return;
  // The guard is set before the clean-up: a clean-up that fails and ends the
  // step makes the host call this handler again, which must then do nothing.
  state->ledger.terminated = 1;
  // Every clean-up runs, whichever of them fails; a failure is then reported
  // and ends the step as a failed host call.
  close_fit_workers(&state->fit.fit_workers);
  end_frailty_sampler_run(&state->bayes_run);
  const HostStatus discarded = host_discard_program(&state->settings.program_workspace);
  clean_up_bridge(state->inference.postfit_bridge);
  clean_up_bridge(state->inference.roc_bridge);
  clean_up_bridge(state->fit.engine_bridge);
  clean_up_optimizer(&state->fit);
  const HostStatus output_cleaned = clean_up_output_manager(state->output.output_manager);
  check_host_call(discarded);
  check_host_call(output_cleaned);
}
