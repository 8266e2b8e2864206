/*
 * Lays the slots of the host service tables end to end in one block, sized at compile time from
 * the service list, and gives each table a pointer into it. Construction fills the listed slots
 * with stubs that log the call and answer with a failure value. Arming faults saves a copy of the
 * block and puts wrappers in the non-variadic slots; a wrapper finds its tables through one global
 * pointer, may fail a status call, and otherwise calls the installed routine. Disarming copies the
 * saved routines back.
 */
#include "service_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
  // The return type is deduced and both returns must agree on it, so the injected status is
  // compiled in only for services marked as status ones.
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

// Each table's slots: one past its last listed service.
constexpr std::array<size_t, kHostTableCount> kTableSlots = [] {
  // A table with no listed service keeps size 0; one that lists only slots 0 and 3 gets size 4,
  // and its gap stays null in the block.
  std::array<size_t, kHostTableCount> slots{};
#define TOLMA_COUNT_SLOT(table_, slot_, name_, result_, params_, args_) \
  static_assert(table_ < kHostTableCount && slot_ < kHostSlotCount);      \
  slots[table_] = std::max<size_t>(slots[table_], slot_ + 1);
  TOLMA_HOST_SERVICES(TOLMA_COUNT_SLOT, TOLMA_COUNT_SLOT)
#undef TOLMA_COUNT_SLOT
  return slots;
}();

// Where each table starts in the block; the last entry is the block's size.
constexpr std::array<size_t, kHostTableCount + 1> kTableStart = [] {
  std::array<size_t, kHostTableCount + 1> start{};
  // A running sum: tables of 3, 0 and 5 slots start at 0, 3 and 3, and the block's size is 8.
  for (int t = 0; t < kHostTableCount; ++t) start[t + 1] = start[t] + kTableSlots[t];
  return start;
}();

}  // namespace

size_t ServiceTables::slot_index(int table, int slot) { return kTableStart[table] + slot; }

ServiceTables::ServiceTables() : slots_(kTableStart[kHostTableCount], nullptr) {
  for (int t = 0; t < kHostTableCount; ++t)
    table_pointers_[t] = kTableSlots[t] != 0 ? slots_.data() + kTableStart[t] : nullptr;
#define TOLMA_INSTALL_STUB(table_, slot_, name_, result_, params_, args_) \
  install<host_service::name_>(&stub_##name_);
  TOLMA_HOST_SERVICES(TOLMA_INSTALL_STUB, TOLMA_INSTALL_STUB)
#undef TOLMA_INSTALL_STUB
}

ServiceTables::~ServiceTables() {
  // The wrappers read this pointer, so it must not outlive the tables it names.
  if (armed_tables == this) armed_tables = nullptr;
}

void ServiceTables::arm_faults(const FaultPlan& plan) {
  // Only the first arming copies the slots. Copying again while armed would save the wrappers as
  // the routines, and a wrapper would then call itself without end.
  if (wrapped_ == nullptr) {
    wrapped_ = std::make_unique<SlotBlock>(slots_);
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
  // Copied in place: the vector's table pointers keep pointing into it.
  std::copy(wrapped_->begin(), wrapped_->end(), slots_.begin());
  wrapped_.reset();
  armed_tables = nullptr;
}

}  // namespace rt
