// The numbered service tables the runtime hands the module. Every slot of
// the service list starts as a stub that reports the service as unavailable
// and answers with a failure; the runtime's components install their
// implementations over the stubs, each checked against the service's type.
//
// The tables are the one road of the module's host calls: every service but
// the variadic ones is reached through a guard of its own that calls the
// installed routine behind the host's memory boundary (host_memory_guard.h)
// and is the place of the test-only failure injection (fault_injection.h):
// while a plan is armed, the guards count the status calls and fail, or run
// out of memory in, the planned one.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "host/fault_injection.h"
#include "host_services.h"
#include "host_vector.h"

namespace rt {

class ServiceTables {
 public:
  // Every table's slots, up to its last listed service, one table after the
  // other: a few pages, where tables of kHostSlotCount slots each would take
  // a page apiece, and every page touched costs a page fault at start-up.
  // A table without a listed service has no slots and a null pointer.
  using SlotBlock = std::vector<void*>;

  ServiceTables();
  ~ServiceTables();
  ServiceTables(const ServiceTables&) = delete;
  ServiceTables& operator=(const ServiceTables&) = delete;

  template <class Service>
  void install(typename Service::type* routine) {
    routine_slot<Service>() = reinterpret_cast<void*>(routine);
    // A variadic service cannot be forwarded: the module calls it directly.
    if constexpr (Service::variadic) slot(Service::table, Service::slot) = reinterpret_cast<void*>(routine);
  }

  // The routine installed for a service, for the runtime's own calls of its
  // services (a test's double of a service then serves those calls too);
  // never its guard.
  template <class Service>
  typename Service::type* installed() {
    return reinterpret_cast<typename Service::type*>(routine_slot<Service>());
  }

  // Test-only: arms the plan, which the guards and the object methods
  // follow until it is disarmed.
  void arm_faults(const FaultPlan& plan);
  void disarm_faults();
  FaultInjection& faults() { return faults_; }

  void*** table_array() { return table_pointers_.data(); }
  uint8_t* used_flags() { return used_.data(); }

 private:
  // Where slot `slot` of table `table` is in a SlotBlock.
  static size_t slot_index(int table, int slot);
  void*& slot(int table, int slot) { return slots_[slot_index(table, slot)]; }
  template <class Service>
  void*& routine_slot() {
    return routines_[slot_index(Service::table, Service::slot)];
  }

  SlotBlock slots_;     // what the module calls: the guards, and the variadic routines
  SlotBlock routines_;  // the installed routines
  std::array<void**, kHostTableCount> table_pointers_{};
  std::array<uint8_t, kHostTableCount> used_{};
  FaultInjection faults_;
};

}  // namespace rt
