// The failure statuses that the runtime's file, sort, tree, thread and
// module services answer with. All share one facility of the runtime; the
// service that fails also writes a log line saying what went wrong.
#pragma once

#include "host_status.h"

namespace rt {

inline constexpr uint32_t kRuntimeServiceFacility = 0x11;

inline constexpr HostStatus kStatusInvalidArgument = make_status(true, kRuntimeServiceFacility, 1);
inline constexpr HostStatus kStatusUnknownHandle = make_status(true, kRuntimeServiceFacility, 2);
inline constexpr HostStatus kStatusReadBeyondData = make_status(true, kRuntimeServiceFacility, 3);
inline constexpr HostStatus kStatusFileSystemFailure = make_status(true, kRuntimeServiceFacility, 4);
inline constexpr HostStatus kStatusPageNotHeld = make_status(true, kRuntimeServiceFacility, 5);
inline constexpr HostStatus kStatusModuleNotPresent = make_status(true, kRuntimeServiceFacility, 6);
inline constexpr HostStatus kStatusWaitTimedOut = make_status(true, kRuntimeServiceFacility, 7);
inline constexpr HostStatus kStatusTaskFailed = make_status(true, kRuntimeServiceFacility, 8);
inline constexpr HostStatus kStatusCallbackNotWrapped = make_status(true, kRuntimeServiceFacility, 9);
inline constexpr HostStatus kStatusPoolShutDown = make_status(true, kRuntimeServiceFacility, 10);
// A record store's set holds all the records it was defined for.
inline constexpr HostStatus kStatusStoreFull = make_status(true, kRuntimeServiceFacility, 11);

}  // namespace rt
