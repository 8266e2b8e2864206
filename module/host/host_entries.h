// The module's entry routines for the host's numbered services, one per
// (table, slot), generated from the service list in host_services.h.
//
// An entry marks its table as used, takes the routine from the service
// table and calls it with the caller's arguments unchanged; the service's
// result is the entry's result. Variadic entries forward their further
// arguments as the caller passed them.
#pragma once

#include "host/module_globals.h"
#include "host_services.h"

template <class Service>
inline typename Service::type* host_service_routine() {
  HostVector* vector = module_globals().host_vector;
  vector->table_used[Service::table] = 1;
  return reinterpret_cast<typename Service::type*>(vector->tables[Service::table][Service::slot]);
}

// An entry whose service the list declares with the result HostStatus is
// [[nodiscard]]: a status is looked at, or discarded in so many words with
// the reason. The result is recognised by its spelling in the list (the
// type itself is an int32_t): pasting it onto TOLMA_STATUS_PROBE_ names the
// probe below only for `HostStatus`, and the probe's extra argument then
// selects the attribute.
#define TOLMA_STATUS_PROBE_HostStatus ~, [[nodiscard]]
#define TOLMA_SECOND_OF(first_, second_, ...) second_
#define TOLMA_SELECT_ATTRIBUTE(...) TOLMA_SECOND_OF(__VA_ARGS__, , )
#define TOLMA_ENTRY_ATTRIBUTE(result_) TOLMA_SELECT_ATTRIBUTE(TOLMA_STATUS_PROBE_##result_)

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
