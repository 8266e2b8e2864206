// Test-only failure injection: makes every failure path of the module's host
// calls reachable from a test.
//
// The module reaches the host through two choke points of the runtime: the
// numbered service tables (service_tables.h) and the method dispatcher of
// host objects (output_methods.cpp). With a plan armed, the calls of the
// services that answer with a status word are counted, in the order the
// module makes them, and the planned one answers with kStatusInjectedFailure
// as a failed host call does, or runs out of the host's memory (the service
// throws std::bad_alloc, which its guard turns into the end of the step).
// Services that answer with a value (a pointer,
// a count, a comparison) have no failure to give and are not counted, nor
// are the message services, which are how failures are told. Separately, the
// allocations of the pools (a new block, a re-sized block, a new pool) are
// counted and the planned one is refused as memory that ran out.
//
// A test runs a step once with a plan that fails nothing to learn how many
// calls and allocations it makes, then once for each of them failing.
#pragma once

#include <atomic>
#include <cstdint>

#include "host_status.h"

namespace rt {

// The status a failed call answers with: its own facility, so that a log
// line shows where it came from.
inline constexpr uint32_t kInjectedFailureFacility = 0x13;
inline constexpr HostStatus kStatusInjectedFailure = make_status(true, kInjectedFailureFacility, 1);

// Which calls a plan counts: one service table by its number, every table,
// the methods of host objects, or the status calls of the host extensions
// (creating an instance, defining and filling a record set, running a
// sampler, the statistics' requests).
inline constexpr int kEveryServiceTable = -1;
inline constexpr int kObjectMethods = -2;
inline constexpr int kExtensionCalls = -4;
// Every table, the object methods and the extensions' calls, in one
// sequence.
inline constexpr int kEveryHostCall = -3;

struct FaultPlan {
  int counted = kEveryHostCall;
  int64_t failing_call = 0;        // 1-based; 0: no call fails
  int64_t failing_allocation = 0;  // 1-based; 0: no allocation is refused
  int64_t exhausted_call = 0;      // 1-based: the call in which the host's memory runs out; 0: none
};

// What becomes of one counted call.
enum class CallOutcome { kServed, kFails, kOutOfMemory };

class FaultInjection {
 public:
  void arm(const FaultPlan& plan);
  void disarm();
  bool armed() const { return armed_; }

  // Counts a status call of `table` (a table number or kObjectMethods) when
  // the plan counts it: whether it is the one that is to fail or to run out
  // of memory.
  CallOutcome call_outcome(int table);
  // Counts an allocation; true for the one that is to be refused.
  bool allocation_fails();

  int64_t calls_counted() const { return calls_; }
  int64_t allocations_counted() const { return allocations_; }
  // The planned failure has happened.
  bool fired() const { return fired_; }

 private:
  bool counts(int table) const;
  void fire(const char* what, int64_t number);

  std::atomic<bool> armed_{false};
  FaultPlan plan_{};
  std::atomic<int64_t> calls_{0};
  std::atomic<int64_t> allocations_{0};
  std::atomic<bool> fired_{false};
};

}  // namespace rt
