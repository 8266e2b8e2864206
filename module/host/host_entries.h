// The module's entry routines for the host's numbered services, one per
// (table, slot), generated from the service list in host_services.h.
//
// An entry marks its table as used, takes the routine from the service
// table and calls it with the caller's arguments unchanged; the service's
// result is the entry's result. Variadic entries forward their further
// arguments as the caller passed them. Workers call entries side by side,
// so the mark is an atomic store (a plain byte store on x86-64).
#pragma once

#include <atomic>

#include "host/module_globals.h"
#include "host_services.h"

template <class Service>
inline typename Service::type* host_service_routine() {
  HostVector* vector = module_globals().host_vector;
  std::atomic_ref<uint8_t>(vector->table_used[Service::table]).store(1, std::memory_order_relaxed);
  return reinterpret_cast<typename Service::type*>(vector->tables[Service::table][Service::slot]);
}

// An entry whose service answers with a status word (its result is spelled
// HostStatus in the list) is [[nodiscard]]: a status is looked at, or
// discarded in so many words with the reason.
#define TOLMA_ENTRY_ATTRIBUTE(result_) TOLMA_IF_STATUS(result_, [[nodiscard]], )

#define TOLMA_DEFINE_ENTRY(table_, slot_, name_, result_, params_, args_)                    \
  TOLMA_ENTRY_ATTRIBUTE(result_) inline result_ name_ params_ {                              \
    return host_service_routine<host_service::name_>() args_;                                 \
  }
#define TOLMA_DEFINE_VARIADIC_ENTRY(table_, slot_, name_, result_, params_, args_) \
  template <typename... Rest>                                                     \
  TOLMA_ENTRY_ATTRIBUTE(result_) inline result_ name_(TOLMA_UNPAREN params_, Rest... rest) { \
    return host_service_routine<host_service::name_>()(TOLMA_UNPAREN args_, rest...); \
  }
TOLMA_HOST_SERVICES(TOLMA_DEFINE_ENTRY, TOLMA_DEFINE_VARIADIC_ENTRY)
#undef TOLMA_DEFINE_ENTRY
#undef TOLMA_DEFINE_VARIADIC_ENTRY
