// The FREQ and WEIGHT statements: the variable that gives each
// observation's frequency or weight. A rank-transformed ZPH test cannot use
// fractional frequencies or weights, so it is dropped with a note.
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/status_check.h"

namespace {

constexpr int kVariableSlot = 1;
constexpr uint8_t kSubOption = 0x40;  // NOTRUNCATE, NORMALIZE: flag byte 0

// The statement's one variable: its number and the host's entry.
VariableEntry* statement_variable(StepSettings* settings, const StatementNode* node, int32_t* number) {
  if (slot_integer_count(node, kVariableSlot) < 1) end_step_after_discard(settings, kCodeSetupFailure);
  *number = slot_integers(node, kVariableSlot)[0];
  VariableEntry* entry = nullptr;
  const HostStatus status = host_get_variable(settings->input_data, *number, &entry);
  if (status < 0) check_status(status);
  return entry;
}

// The design context's reference to a variable: its first word is the
// host's entry.
VariableRef* variable_reference(StepLedger* ledger, VariableEntry* entry) {
  auto* reference = make_step_record<VariableRef>(ledger);
  reference->variable = entry;
  return reference;
}

void drop_rank_zph(StepLedger* ledger, StepSettings* settings, int32_t note) {
  if (settings->zph_request == nullptr || settings->zph_request->transform != kZphRank) return;
  host_write_message(kCatalogueProcedure, note);
  pool_free(ledger->step_pool, settings->zph_request);
  settings->zph_request = nullptr;
}

}  // namespace

void apply_freq_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, StatementNode* node) {
  settings->has_freq = 1;
  settings->freq_var = statement_variable(settings, node, &settings->freq_var_number);
  design->model.freq = variable_reference(ledger, settings->freq_var);
  settings->notruncate = flag_set(node, 0, kSubOption) ? 1 : 0;
  if (settings->notruncate) drop_rank_zph(ledger, settings, kMessageZphRankWithNotruncate);
}

void apply_weight_options(StepLedger* ledger, StepSettings* settings, DesignRoom* design, StatementNode* node) {
  settings->has_weight = 1;
  settings->weight_var = statement_variable(settings, node, &settings->weight_var_number);
  design->model.weights = variable_reference(ledger, settings->weight_var);
  design->model.weight_count = 1;
  settings->weight_normalize = flag_set(node, 0, kSubOption) ? 1 : 0;
  drop_rank_zph(ledger, settings, kMessageZphRankWithWeight);
}
