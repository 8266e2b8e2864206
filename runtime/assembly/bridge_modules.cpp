/*
 * Answers two host services from a fixed table of bridges linked into the runtime. A load by name
 * stores the address of the matching table record in the caller's slot, and an entry request takes
 * that address back and checks it against the table before using it. Nothing is allocated or
 * counted, so loading a name twice yields the same address.
 */
#include "assembly/bridge_modules.h"

#include <cstring>

#include "bridge_objects.h"
#include "host/host.h"
#include "host/log.h"
#include "bridges/engine_bridge.h"
#include "bridges/roc_bridge.h"
#include "optimizer/optimizer_bridge.h"
#include "host/service_status.h"

namespace rt {
namespace {

// A bridge module the runtime has: its load name and its entry. The module
// slot of a loaded bridge holds the address of its record.
struct BuiltInBridge {
  const char* name;
  BridgeEntryFn entry;
};

constexpr BuiltInBridge kBuiltInBridges[] = {
    {kOptimizerBridgeName, &optimizer::optimizer_bridge_entry},
    {kRocBridgeName, &roc::roc_bridge_entry},
    {kEngineBridgeName, &engine::engine_bridge_entry},
};

// Load names are 8 characters, NUL-terminated or not.
constexpr size_t kBridgeNameLength = 8;

// At most 8 characters are compared, so an unterminated name is not read past its eighth, and
// whatever follows that is ignored.
const BuiltInBridge* find_bridge(const char* name) {
  for (const BuiltInBridge& b : kBuiltInBridges)
    if (std::strncmp(b.name, name, kBridgeNameLength) == 0) return &b;
  return nullptr;
}

// Compares addresses without reading through the pointer, so a null or foreign module gives null.
const BuiltInBridge* loaded_bridge(const void* module) {
  for (const BuiltInBridge& b : kBuiltInBridges)
    if (module == &b) return &b;
  return nullptr;
}

HostStatus load_module(void** slot, const char* name, int32_t, int32_t, int32_t, int32_t) {
  if (slot == nullptr || name == nullptr) {
    log_line(LogClass::kError, "bridge module load refused: %s", slot == nullptr ? "no module slot" : "no name");
    return kStatusInvalidArgument;
  }
  const BuiltInBridge* bridge = find_bridge(name);
  // An unknown name leaves the caller's slot as it was.
  if (bridge == nullptr) return kStatusModuleNotPresent;
  *slot = const_cast<BuiltInBridge*>(bridge);
  return kStatusOk;
}

HostStatus get_module_entry(void* module, void** entry) {
  if (entry == nullptr) return kStatusInvalidArgument;
  const BuiltInBridge* bridge = loaded_bridge(module);
  if (bridge == nullptr) return kStatusModuleNotPresent;
  *entry = reinterpret_cast<void*>(bridge->entry);
  return kStatusOk;
}

}  // namespace

void install_bridge_module_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_load_module>(&load_module);
  t.install<host_service::host_get_module_entry>(&get_module_entry);
}

}  // namespace rt
