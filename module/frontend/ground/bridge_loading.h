// Loading the bridge modules by their 8-character names, and calling their
// operations. An operation is called only when the object, its operations
// table and the slot are all present; a missing one is skipped.
#pragma once

#include <cstdint>

#include "bridge_objects.h"
#include "frontend/ground/procedure_state.h"

// Loads `name` into `*module_slot` and runs its entry on `object`, then
// writes the object's names record (root "Quor" and `procedure_name`).
// Returns false when the module was already loaded, is not present, has no
// usable entry or its entry fails.
bool load_bridge_module(StepLedger* ledger, OutputSetup* output, const char* name, void** module_slot, void* object,
                        BridgeNames** names, const char* procedure_name);

// Loads a bridge the step cannot do without: when the load fails, the step
// ends with 1012 after a message naming the bridge and `purpose`, what the
// user asked for that the bridge does.
void load_required_bridge(StepLedger* ledger, OutputSetup* output, const char* name, void** module_slot, void* object,
                          BridgeNames** names, const char* procedure_name, const char* purpose);

// The routine in an operations table at `offset` bytes, or null.
inline void* bridge_operation(const BridgeOperations* operations, int32_t offset) {
  if (operations == nullptr) return nullptr;
  return operations->slot[offset / 8];
}

// Calls an operation of the form (object) or (object, 0); skipped when the
// object, its table or the slot is missing.
void call_bridge_operation(void* object, const BridgeOperations* operations, int32_t offset);
void call_bridge_operation_with_zero(void* object, const BridgeOperations* operations, int32_t offset);
