#include "service_tables.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "log.h"
#include "status_texts.h"

namespace rt {
namespace {

template <class Result>
Result answer_unavailable(int table, int slot, const char* name) {
  log_line(LogClass::kError, "host service %d/%d (%s) is not available in this runtime", table, slot,
           name);
  if constexpr (std::is_void_v<Result>) {
    return;
  } else if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else if constexpr (std::is_floating_point_v<Result>) {
    return std::nan("");
  } else {
    return static_cast<Result>(kStatusUnavailable);
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TOLMA_DEFINE_STUB(table_, slot_, name_, result_, params_, args_) \
  result_ stub_##name_ params_ { return answer_unavailable<result_>(table_, slot_, #name_); }
#define TOLMA_DEFINE_VARIADIC_STUB(table_, slot_, name_, result_, params_, args_) \
  result_ stub_##name_(TOLMA_UNPAREN params_, ...) {                             \
    return answer_unavailable<result_>(table_, slot_, #name_);                    \
  }
TOLMA_HOST_SERVICES(TOLMA_DEFINE_STUB, TOLMA_DEFINE_VARIADIC_STUB)
#undef TOLMA_DEFINE_STUB
#undef TOLMA_DEFINE_VARIADIC_STUB
#pragma GCC diagnostic pop

// The tables whose wrappers are in place (one host runs at a time).
ServiceTables* armed_tables = nullptr;

// A status service fails when the plan says so; every service then goes on
// to the routine that is installed for it.
template <class Service, class... Args>
auto call_through_wrapper(Args... args) {
  ServiceTables& tables = *armed_tables;
  if constexpr (Service::status) {
    if (tables.faults().call_fails(Service::table)) return kStatusInjectedFailure;
  }
  return tables.installed<Service>()(args...);
}

#define TOLMA_DEFINE_WRAPPER(table_, slot_, name_, result_, params_, args_) \
  result_ wrapper_##name_ params_ { return call_through_wrapper<host_service::name_>(TOLMA_UNPAREN args_); }
#define TOLMA_NO_WRAPPER(table_, slot_, name_, result_, params_, args_)
TOLMA_HOST_SERVICES(TOLMA_DEFINE_WRAPPER, TOLMA_NO_WRAPPER)
#undef TOLMA_DEFINE_WRAPPER

}  // namespace

void ServiceTables::FreeTables::operator()(SlotTables* tables) const { std::free(tables); }

namespace {

ServiceTables::SlotTables* zeroed_tables() {
  void* block = std::calloc(1, sizeof(ServiceTables::SlotTables));
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<ServiceTables::SlotTables*>(block);
}

}  // namespace

ServiceTables::ServiceTables()
    : tables_storage_(zeroed_tables()),
      tables_(*tables_storage_) {
  for (int t = 0; t < kHostTableCount; ++t) table_pointers_[t] = tables_[t].data();
#define TOLMA_INSTALL_STUB(table_, slot_, name_, result_, params_, args_) \
  install<host_service::name_>(&stub_##name_);
  TOLMA_HOST_SERVICES(TOLMA_INSTALL_STUB, TOLMA_INSTALL_STUB)
#undef TOLMA_INSTALL_STUB
}

ServiceTables::~ServiceTables() {
  if (armed_tables == this) armed_tables = nullptr;
}

void ServiceTables::arm_faults(const FaultPlan& plan) {
  if (wrapped_ == nullptr) {
    wrapped_ = std::make_unique<SlotTables>(tables_);
#define TOLMA_INSTALL_WRAPPER(table_, slot_, name_, result_, params_, args_) \
  slot(table_, slot_) = reinterpret_cast<void*>(&wrapper_##name_);
    TOLMA_HOST_SERVICES(TOLMA_INSTALL_WRAPPER, TOLMA_NO_WRAPPER)
#undef TOLMA_INSTALL_WRAPPER
    armed_tables = this;
  }
  faults_.arm(plan);
}

void ServiceTables::disarm_faults() {
  faults_.disarm();
  if (wrapped_ == nullptr) return;
  tables_ = *wrapped_;
  wrapped_.reset();
  armed_tables = nullptr;
}

}  // namespace rt
