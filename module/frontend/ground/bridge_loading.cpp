/*
 * Brings a bridge module into the step and calls its operations. A load passes through the slot
 * check, the names record, the host's load and the module's entry, and the caller receives the
 * record only when all of them have succeeded. The required form turns a failed load into the end
 * of the step. The operation calls find a routine by its offset in the object's table.
 */
#include "frontend/ground/bridge_loading.h"

#include <cstring>

#include "frontend/ground/messages.h"
#include "host/host_entries.h"
#include "host/pools.h"

namespace {

// Arguments of the module load that every bridge takes.
constexpr int32_t kLoadMode = 3;
constexpr int32_t kLoadWord2 = 1;
constexpr int32_t kLoadWord3 = 0;
constexpr int32_t kLoadWord4 = 1;

// Copies at most 31 characters and adds no terminator, so a reader must go by the stored length: a
// 40-character name is kept as its first 31, with length 31.
void copy_name(char (&field)[32], int32_t* length, const char* text) {
  size_t n = std::strlen(text);
  if (n >= sizeof field) n = sizeof field - 1;
  std::memcpy(field, text, n);
  *length = static_cast<int32_t>(n);
}

}  // namespace

bool load_bridge_module(StepLedger* ledger, OutputSetup* output, const char* name, void** module_slot, void* object,
                        BridgeNames** names, const char* procedure_name) {
  if (*module_slot != nullptr) {
    host_write_error_text("%1zServer is already loaded: you only load once.");
    return false;
  }
  // The record first: once the bridge's entry has made its state, only the
  // bridge's own clean-up may end it, so nothing may fail after the entry.
  auto* record = static_cast<BridgeNames*>(pool_alloc(ledger->step_pool, sizeof(BridgeNames), kPoolPlain));
  if (record == nullptr) end_step_without_memory("the names of a bridge module");
  if (host_load_module(module_slot, name, kLoadMode, kLoadWord2, kLoadWord3, kLoadWord4) != 0) return false;
  void* entry = nullptr;
  if (host_get_module_entry(*module_slot, &entry) != 0) return false;
  // A null entry with a zero status still counts as loaded; a routine that exists must return 0.
  if (entry != nullptr) {
    int64_t work = 0;
    if (reinterpret_cast<BridgeEntryFn>(entry)(object, &work) != 0) return false;
  }
  record->output_manager = output->output_manager;
  copy_name(record->root, &record->root_length, "Quor");
  copy_name(record->procedure, &record->procedure_length, procedure_name);
  *names = record;
  return true;
}

void load_required_bridge(StepLedger* ledger, OutputSetup* output, const char* name, void** module_slot, void* object,
                          BridgeNames** names, const char* procedure_name, const char* purpose) {
  // Any false result leads to the end of the step, including a slot that was already filled.
  if (load_bridge_module(ledger, output, name, module_slot, object, names, procedure_name)) return;
  host_write_error_text("%1zFailed to load %s bridge.", name);
  // A step never ends as a success without the work the user asked for.
  host_write_message(kCatalogueProcedure, kMessageBridgeMissing, name, purpose);
  host_end_step(kCodeSetupFailure, 0);
}

// The offset counts bytes and the table has 8-byte slots, so 16 selects slot 2. The routine's
// result is ignored.
void call_bridge_operation(void* object, const BridgeOperations* operations, int32_t offset) {
  if (object == nullptr) return;
  if (void* routine = bridge_operation(operations, offset))
    reinterpret_cast<int64_t (*)(void*)>(routine)(object);
}

void call_bridge_operation_with_zero(void* object, const BridgeOperations* operations, int32_t offset) {
  if (object == nullptr) return;
  if (void* routine = bridge_operation(operations, offset))
    reinterpret_cast<int64_t (*)(void*, int64_t)>(routine)(object, 0);
}
