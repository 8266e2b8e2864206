// The numbered service tables the runtime hands the module. Every slot of
// the service list starts as a stub that reports the service as unavailable
// and answers with a failure; the runtime's components install their
// implementations over the stubs, each checked against the service's type.
//
// The tables are the one road of the module's host calls, and so the place
// of the test-only failure injection (fault_injection.h): while a plan is
// armed, every service of the list but the variadic ones is reached through
// a wrapper that counts the status calls and fails the planned one.
#pragma once

#include <array>
#include <memory>
#include <type_traits>

#include "fault_injection.h"
#include "host_services.h"
#include "host_vector.h"

namespace rt {

class ServiceTables {
 public:
  using SlotTables = std::array<std::array<void*, kHostSlotCount>, kHostTableCount>;

  ServiceTables();
  ~ServiceTables();
  ServiceTables(const ServiceTables&) = delete;
  ServiceTables& operator=(const ServiceTables&) = delete;

  // While faults are armed the routine goes behind the service's wrapper.
  template <class Service>
  void install(typename Service::type* routine) {
    routine_slot<Service>() = reinterpret_cast<void*>(routine);
  }

  // The routine installed for a service, for the runtime's own calls of its
  // services (a test's double of a service then serves those calls too);
  // never the failure-injection wrapper.
  template <class Service>
  typename Service::type* installed() {
    return reinterpret_cast<typename Service::type*>(routine_slot<Service>());
  }

  // Test-only: arms the plan and puts the wrappers in front of the services
  // (the object methods count through faults() directly); disarming puts the
  // installed routines back.
  void arm_faults(const FaultPlan& plan);
  void disarm_faults();
  FaultInjection& faults() { return faults_; }

  void*** table_array() { return table_pointers_.data(); }
  uint8_t* used_flags() { return used_.data(); }

 private:
  void*& slot(int table, int slot) { return tables_[table][slot]; }
  // Where a service's own routine is: behind its wrapper while faults are
  // armed (variadic services have none).
  template <class Service>
  void*& routine_slot() {
    if (wrapped_ != nullptr && !Service::variadic) return (*wrapped_)[Service::table][Service::slot];
    return slot(Service::table, Service::slot);
  }

  // The tables come from calloc: a block this large is handed over as fresh
  // zero pages, so only the pages of the tables the runtime fills are ever
  // touched, where zeroing 2 MB at start-up costs a page fault per page.
  struct FreeTables {
    void operator()(SlotTables* tables) const;
  };
  std::unique_ptr<SlotTables, FreeTables> tables_storage_;
  SlotTables& tables_;
  std::array<void**, kHostTableCount> table_pointers_{};
  std::array<uint8_t, kHostTableCount> used_{};
  FaultInjection faults_;
  // While armed: the installed routines that the wrappers call.
  std::unique_ptr<SlotTables> wrapped_;
};

}  // namespace rt
