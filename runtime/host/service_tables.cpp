/*
 * Expands the service list into a stub and, for non-variadic services, a guard per entry, and lays
 * all tables out in one block. A module call goes through its table slot to the guard, which finds
 * the current host's tables, applies any armed failure plan and calls the installed routine behind
 * the memory boundary. Variadic services skip the guard, their slots holding the routine itself.
 * The constructor fills stubs first and guards second, so components can install over the stubs
 * afterwards.
 */
#include "host/service_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "host/status_texts.h"

namespace rt {
namespace {

// Picks the failure answer from the result type: nothing for void, null for pointers, NaN for
// floating point, and the unavailable status converted to the type for the rest.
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
// The parameters arrive in parentheses, which TOLMA_UNPAREN strips so that the ellipsis can follow
// them.
#define TOLMA_DEFINE_VARIADIC_STUB(table_, slot_, name_, result_, params_, args_) \
  result_ stub_##name_(TOLMA_UNPAREN params_, ...) {                             \
    return answer_unavailable<result_>(table_, slot_, #name_);                    \
  }
TOLMA_HOST_SERVICES(TOLMA_DEFINE_STUB, TOLMA_DEFINE_VARIADIC_STUB)
#undef TOLMA_DEFINE_STUB
#undef TOLMA_DEFINE_VARIADIC_STUB
#pragma GCC diagnostic pop

// The tables whose faults are armed (one host runs at a time).
ServiceTables* armed_tables = nullptr;

// Every service but the variadic ones is reached through its guard: the
// installed routine runs behind the memory boundary (host_memory_guard.h),
// and while a failure plan is armed a status service fails, or runs out of
// the host's memory, when the plan says so.
template <class Service, class Call>
auto call_guarded(const char* name, ServiceTables& tables, Call call) {
  return behind_memory_boundary(name, [&] {
    // Only status services can report an injected failure. The compile-time test also keeps these
    // returns out of guards with another result type, where the lambda's deduced type would
    // conflict.
    if constexpr (Service::status) {
      if (armed_tables == &tables) {
        const CallOutcome outcome = tables.faults().call_outcome(Service::table);
        if (outcome == CallOutcome::kFails) return kStatusInjectedFailure;
        // Thrown inside the boundary, so it takes the same path as a real allocation failure in
        // the routine.
        if (outcome == CallOutcome::kOutOfMemory) throw std::bad_alloc();
      }
    }
    // Looked up on every call, so a routine installed later takes effect without touching the
    // module's slot.
    return call(tables.installed<Service>());
  });
}

// A guard has the service's plain signature and no place for a table pointer, so it asks
// current_host() at each call.
#define TOLMA_DEFINE_GUARD(table_, slot_, name_, result_, params_, args_) \
  result_ guard_##name_ params_ {                                         \
    return call_guarded<host_service::name_>(#name_, current_host().tables(),              \
                                             [&](auto* installed_) { return installed_(TOLMA_UNPAREN args_); }); \
  }
#define TOLMA_NO_GUARD(table_, slot_, name_, result_, params_, args_)
TOLMA_HOST_SERVICES(TOLMA_DEFINE_GUARD, TOLMA_NO_GUARD)
#undef TOLMA_DEFINE_GUARD

// Each table's slots: one past its last listed service.
constexpr std::array<size_t, kHostTableCount> kTableSlots = [] {
  std::array<size_t, kHostTableCount> slots{};
// The assertion stops the build when a listed number exceeds the limits. A table whose highest
// listed slot is 450 gets 451 slots, gaps included.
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
  // Running sum: slot counts 3, 0, 5 give starts 0, 3, 3, 8. An empty table shares its start with
  // the next one.
  for (int t = 0; t < kHostTableCount; ++t) start[t + 1] = start[t] + kTableSlots[t];
  return start;
}();

}  // namespace

// The slot must lie below the table's own count, or the index would fall into the following table.
size_t ServiceTables::slot_index(int table, int slot) { return kTableStart[table] + slot; }

ServiceTables::ServiceTables()
    : slots_(kTableStart[kHostTableCount], nullptr), routines_(kTableStart[kHostTableCount], nullptr) {
  // An empty table gets null here, as its start would otherwise point at the next table's slots.
  for (int t = 0; t < kHostTableCount; ++t)
    table_pointers_[t] = kTableSlots[t] != 0 ? slots_.data() + kTableStart[t] : nullptr;
// install records each stub in routines_ and, for variadic services, in slots_ too; the guard pass
// then fills the remaining listed slots. Unlisted slots stay null.
#define TOLMA_INSTALL_STUB(table_, slot_, name_, result_, params_, args_) \
  install<host_service::name_>(&stub_##name_);
  TOLMA_HOST_SERVICES(TOLMA_INSTALL_STUB, TOLMA_INSTALL_STUB)
#undef TOLMA_INSTALL_STUB
#define TOLMA_INSTALL_GUARD(table_, slot_, name_, result_, params_, args_) \
  slots_[slot_index(table_, slot_)] = reinterpret_cast<void*>(&guard_##name_);
  TOLMA_HOST_SERVICES(TOLMA_INSTALL_GUARD, TOLMA_NO_GUARD)
#undef TOLMA_INSTALL_GUARD
}

ServiceTables::~ServiceTables() {
  // Leaves no dead address behind, which a later object at the same place could match.
  if (armed_tables == this) armed_tables = nullptr;
}

void ServiceTables::arm_faults(const FaultPlan& plan) {
  faults_.arm(plan);
  armed_tables = this;
}

void ServiceTables::disarm_faults() {
  faults_.disarm();
  // Tables that are not the armed ones leave the other's arming in place.
  if (armed_tables == this) armed_tables = nullptr;
}

}  // namespace rt
