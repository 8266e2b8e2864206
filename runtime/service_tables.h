// The numbered service tables the runtime hands the module. Every slot of
// the service list starts as a stub that reports the service as unavailable
// and answers with a failure; the runtime's components install their
// implementations over the stubs, each checked against the service's type.
#pragma once

#include <array>
#include <memory>
#include <type_traits>

#include "host_services.h"
#include "host_vector.h"

namespace rt {

class ServiceTables {
 public:
  ServiceTables();

  template <class Service>
  void install(typename Service::type* routine) {
    slot(Service::table, Service::slot) = reinterpret_cast<void*>(routine);
  }

  // The routine installed for a service, for the runtime's own calls of its
  // services (a test's double of a service then serves those calls too).
  template <class Service>
  typename Service::type* installed() {
    return reinterpret_cast<typename Service::type*>(slot(Service::table, Service::slot));
  }

  void*** table_array() { return table_pointers_.data(); }
  uint8_t* used_flags() { return used_.data(); }

 private:
  void*& slot(int table, int slot) { return tables_[table][slot]; }

  std::unique_ptr<std::array<std::array<void*, kHostSlotCount>, kHostTableCount>> tables_storage_;
  std::array<std::array<void*, kHostSlotCount>, kHostTableCount>& tables_;
  std::array<void**, kHostTableCount> table_pointers_{};
  std::array<uint8_t, kHostTableCount> used_{};
};

}  // namespace rt
