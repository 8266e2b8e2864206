// Host status words and the step's completion codes.
//
// A status word is 32 bits: bit 31 set means failure (the word is negative),
// bits 11-21 hold the facility and bits 0-10 the code within it. Zero is
// success; a positive nonzero word is a warning.
#pragma once

#include <cstdint>

using HostStatus = int32_t;

constexpr HostStatus make_status(bool failure, uint32_t facility, uint32_t code) {
  return static_cast<HostStatus>((failure ? 0x80000000u : 0u) | ((facility & 0x7ffu) << 11) |
                                 (code & 0x7ffu));
}
constexpr uint32_t status_facility(HostStatus s) { return (static_cast<uint32_t>(s) >> 11) & 0x7ffu; }
constexpr uint32_t status_code(HostStatus s) { return static_cast<uint32_t>(s) & 0x7ffu; }

// Statuses that callers test by value.
inline constexpr HostStatus kStatusOk = 0;
inline constexpr HostStatus kStatusNoSuchMethod = static_cast<HostStatus>(0x80008001u);
inline constexpr HostStatus kStatusNoSuchVariable = static_cast<HostStatus>(0x8001f82du);
inline constexpr HostStatus kStatusNoKernelInstance = static_cast<HostStatus>(0x803fc009u);
inline constexpr HostStatus kStatusRegistryKeyMissing = static_cast<HostStatus>(0x8001b004u);
inline constexpr HostStatus kStatusRegistryValueMissing = static_cast<HostStatus>(0x8001b009u);
inline constexpr uint32_t kRegistryValueMissingMask = 0x803fffffu;
inline constexpr HostStatus kStatusNumberTooWide = static_cast<HostStatus>(0x8000200du);
// Name-value lookup (KernelServices): the name has no value; the value
// cannot be read with the type asked for.
inline constexpr HostStatus kStatusNameValueMissing = static_cast<HostStatus>(0x803fc26au);
inline constexpr HostStatus kStatusNameValueWrongType = static_cast<HostStatus>(0x803fc264u);
// A switch read (host_read_switch) of a switch that is not set: any other
// failure is a failed read.
inline constexpr HostStatus kStatusSwitchNotSet = make_status(true, 0x31, 1);
// The one failure that check_status reports and hands back: facility 0x3f,
// code 0x35. check_status then returns the facility bits.
inline constexpr uint32_t kSparedFacility = 0x3f;
inline constexpr uint32_t kSparedCode = 0x35;
inline constexpr int32_t kSparedFacilityBits = 0x1f800;

// Completion codes. The step keeps the running maximum; codes of 1000 and
// above end the step at once.
enum CompletionCode : int32_t {
  kCodeSuccess = 0,
  kCodeWarning = 4,
  kCodeDataProblem = 108,
  kCodeNumericalFailure = 112,
  kCodeGroupMemory = 116,
  kCodeHostCallFailed = 120,
  kCodeStepEndsNow = 1000,  // threshold: this code and above unwind the step
  kCodeUnusableInput = 1008,
  kCodeSetupFailure = 1012,
  kCodeStepMemory = 1016,
  kCodeFileFailure = 1020,
  kCodeStatementError = 2000,
  kCodeUnsupported = 3000,
  // The module cannot run at all: a library it needs cannot be loaded. The
  // host runs no further step and ends the run as one it could not run.
  kCodeCannotRun = 4000,
};

// Second argument of host_end_step. Callers pass 0; check_status passes
// kEndStepNow so that its code (120, below the unwind threshold) still ends
// the step at once, as a failed host call must.
inline constexpr int64_t kEndStepNow = 1;

// Largest size the module asks a pool for; larger sizes are refused before
// anything is allocated.
inline constexpr double kLargestAllocation = 2147483647.0;
