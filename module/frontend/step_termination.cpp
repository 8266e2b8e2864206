#include <cstddef>

#include "frontend/parse_callbacks.h"
#include "frontend/procedure_state.h"
#include "frontend/step_records.h"
#include "host/host_entries.h"
#include "host/status_check.h"

namespace {

// Where each bridge object keeps its operations table; the clean-up
// operation is the table's first slot.
constexpr size_t kPostfitOperationsOffset = 336;
constexpr size_t kRocOperationsOffset = 96;
constexpr size_t kEngineOperationsOffset = 104;
constexpr size_t kOptimizerOperationsOffset = 96;
// The output manager's first method table: its eleventh word points to the
// operations record of the clean-up request, its twelfth is the instance.
constexpr size_t kManagerOperationsWord = 10;
constexpr size_t kManagerInstanceWord = 11;
constexpr int64_t kManagerCleanUpRequest = 4;

using CleanUpFn = int64_t (*)(void* object, int64_t zero);
using OptimizerCleanUpFn = int64_t (*)(void* handle);

void* const* operations_table(const void* object, size_t offset) {
  return *reinterpret_cast<void* const* const*>(static_cast<const char*>(object) + offset);
}

// Calls a bridge's clean-up when the object, its table and the slot exist.
void clean_up_bridge(void* bridge, size_t offset) {
  if (bridge == nullptr) return;
  void* const* table = operations_table(bridge, offset);
  if (table == nullptr || table[0] == nullptr) return;
  reinterpret_cast<CleanUpFn>(table[0])(bridge, 0);
}

void clean_up_optimizer(ProcedureState* state) {
  if (state->optimizer_live != 1 && state->optimizer_live != -1) return;
  if (state->optimizer != nullptr) {
    void* const* table = operations_table(state->optimizer, kOptimizerOperationsOffset);
    if (table != nullptr && table[0] != nullptr) reinterpret_cast<OptimizerCleanUpFn>(table[0])(state->optimizer);
  }
  state->optimizer_live = 0;
}

// Sends the clean-up request straight to the output manager, without the
// method search.
void clean_up_output_manager(HostObject* manager) {
  if (manager == nullptr || manager->methods == nullptr) return;
  void* const* words = reinterpret_cast<void* const*>(manager->methods);
  auto* ops = static_cast<MethodOps*>(words[kManagerOperationsWord]);
  if (ops == nullptr || ops->routine == nullptr) return;
  HostStatus status = ops->routine(manager, words[kManagerInstanceWord], kManagerCleanUpRequest, 0, nullptr);
  if (status < 0) check_status(status);
}

}  // namespace

void on_step_termination() {
  ProcedureState* state = current_step_context()->procedure_state;
  if (state == nullptr || state->terminated) return;
  // The guard is set before the clean-up: a clean-up that fails and ends the
  // step makes the host call this handler again, which must then do nothing.
  state->terminated = 1;
  host_discard_program(&state->program_workspace);
  clean_up_bridge(state->postfit_bridge, kPostfitOperationsOffset);
  clean_up_bridge(state->roc_bridge, kRocOperationsOffset);
  clean_up_bridge(state->engine_bridge, kEngineOperationsOffset);
  clean_up_optimizer(state);
  clean_up_output_manager(state->output_manager);
}
