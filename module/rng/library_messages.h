// The random-number library's status words (facility 0x7fd) and its message
// routine, which filters by severity and counts notes and errors against the
// limits kept in the host's name-value store.
#pragma once

#include <cstdint>

#include "host_status.h"

// Statuses stored in a stream or returned by selection.
inline constexpr HostStatus kStatusRngNullStream = static_cast<HostStatus>(0x803fc002u);
inline constexpr HostStatus kStatusRngUnknownMethod = static_cast<HostStatus>(0x8c7fe80bu);
inline constexpr HostStatus kStatusRngNoHardware = static_cast<HostStatus>(0x8c7fe80cu);
inline constexpr HostStatus kStatusRngSeedIgnored = static_cast<HostStatus>(0x8c7fe80du);
inline constexpr HostStatus kStatusRngKeyIgnored = static_cast<HostStatus>(0x8c7fe80fu);
inline constexpr HostStatus kStatusRngKeyOutOfRange = static_cast<HostStatus>(0x8c7fe810u);

// Messages, with their arguments in order.
// (seed as a double, method name UTF-16)
inline constexpr HostStatus kMessageRngSeedIgnored = static_cast<HostStatus>(0x8c7fe817u);
// (seed given as a double, largest seed u64, method name, seed used u64, seed used u64)
inline constexpr HostStatus kMessageRngSeedChanged = static_cast<HostStatus>(0x8c7fe818u);
// (seed given as a double, range limit u64, mapped value as a double)
inline constexpr HostStatus kMessageRngSeedMapFailed = static_cast<HostStatus>(0x8c7fe819u);
// (key as a double, method name)
inline constexpr HostStatus kMessageRngKeyIgnored = static_cast<HostStatus>(0x8c7fe81au);
// (key as a double, largest key u64, method name)
inline constexpr HostStatus kMessageRngKeyNotValid = static_cast<HostStatus>(0x8c7fe81bu);
// (key u64, limit u64, method name)
inline constexpr HostStatus kMessageRngKeyTooLarge = static_cast<HostStatus>(0x8c7fe81cu);
// (family text 8-bit, seed u64)
inline constexpr HostStatus kMessageRngSeedReportZero = static_cast<HostStatus>(0x8c7fe828u);
// (family text, seed u64, seed u64)
inline constexpr HostStatus kMessageRngSeedReport = static_cast<HostStatus>(0x8c7fe829u);
// (family text, seed u64, seed u64, key u64, key u64)
inline constexpr HostStatus kMessageRngSeedKeyReport = static_cast<HostStatus>(0x8c7fe82au);
// (description 8-bit)
inline constexpr HostStatus kMessageRngInstalled = static_cast<HostStatus>(0x8c7fe851u);
// (family keyword 8-bit, state size int64)
inline constexpr HostStatus kMessageRngStateSize = static_cast<HostStatus>(0x8c7fe852u);
// (value length int32, value UTF-16, option-name length int32, option name,
//  lowest double, highest double): a limit is not a whole number within 2^53
inline constexpr HostStatus kMessageRngLimitNotNumber = static_cast<HostStatus>(0x8c7fe8c8u);
// (value length, value, option-name length, option name): no keyword matches
inline constexpr HostStatus kMessageRngOptionUnknown = static_cast<HostStatus>(0x8c7fe8c9u);
// (option-name length, option name): a message limit has just run out
inline constexpr HostStatus kMessageRngLimitReached = static_cast<HostStatus>(0x8c7fe8cau);

// Severities.
enum RngSeverity : int32_t {
  kSeverityAll = 0,
  kSeverityInfo = 1,
  kSeverityNote = 2,
  kSeverityWarning = 3,
  kSeverityError = 4,
  kSeverityNone = 9,
};

// Writes the message of `code` with the arguments that follow, unless the
// severity is below the threshold of "OSENV.QAX_RNG_MESSAGES" (default:
// errors only) or the note or error limit has run out. Returns 0 when the
// message was written or suppressed, else the logger's failure status.
HostStatus rng_message(int32_t severity, HostStatus code, ...);
