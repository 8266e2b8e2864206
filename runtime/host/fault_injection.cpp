/*
 * Counts host calls and allocations while a plan is armed and picks out the planned one to fail.
 */
#include "host/fault_injection.h"

#include "host/log.h"

namespace rt {

void FaultInjection::arm(const FaultPlan& plan) {
  plan_ = plan;
  calls_ = 0;
  allocations_ = 0;
  fired_ = false;
  // Set last, after the plan and counters are fresh, because the counting methods test it first.
  armed_ = true;
}

void FaultInjection::disarm() { armed_ = false; }

bool FaultInjection::counts(int table) const {
  if (plan_.counted == kEveryHostCall) return true;
  // Object methods and extension calls have negative numbers, so this leaves them out.
  if (plan_.counted == kEveryServiceTable) return table >= 0;
  return plan_.counted == table;
}

CallOutcome FaultInjection::call_outcome(int table) {
  if (!armed_ || !counts(table)) return CallOutcome::kServed;
  // Counting starts at 1, so a planned 0 never matches. If both plans name the same call, failing
  // wins.
  const int64_t call = ++calls_;
  if (call == plan_.failing_call) {
    fire("host call", call);
    return CallOutcome::kFails;
  }
  if (call == plan_.exhausted_call) {
    fire("memory of host call", call);
    return CallOutcome::kOutOfMemory;
  }
  return CallOutcome::kServed;
}

bool FaultInjection::allocation_fails() {
  if (!armed_) return false;
  if (++allocations_ != plan_.failing_allocation) return false;
  fire("allocation", plan_.failing_allocation);
  return true;
}

void FaultInjection::fire(const char* what, int64_t number) {
  fired_ = true;
  log_line(LogClass::kNote, "failure injection: %s %lld fails", what, static_cast<long long>(number));
}

}  // namespace rt
