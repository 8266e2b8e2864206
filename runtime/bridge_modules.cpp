/*
 * Registers the load and entry services in the host's tables, with handlers that refuse null
 * arguments and otherwise answer that the module is not present.
 */
#include "bridge_modules.h"

#include "host.h"
#include "log.h"
#include "service_status.h"

namespace rt {
namespace {

HostStatus load_module(void** slot, const char* name, int32_t, int32_t, int32_t, int32_t) {
  // The slot is tested first, so a call missing both arguments reports the slot. Nothing is
  // written to it in either outcome.
  if (slot == nullptr || name == nullptr) {
    log_line(LogClass::kError, "bridge module load refused: %s", slot == nullptr ? "no module slot" : "no name");
    return kStatusInvalidArgument;
  }
  return kStatusModuleNotPresent;
}

// No module is ever loaded, so no handle names one.
HostStatus get_module_entry(void*, void** entry) {
  return entry == nullptr ? kStatusInvalidArgument : kStatusModuleNotPresent;
}

}  // namespace

void install_bridge_module_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_load_module>(&load_module);
  t.install<host_service::host_get_module_entry>(&get_module_entry);
}

}  // namespace rt
