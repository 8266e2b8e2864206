// The host's text for each status word it knows; host_report_status and the
// kernel logger write them.
#pragma once

#include <string>

#include "host_status.h"

namespace rt {

// Status of a host service that this runtime does not provide: facility
// 0x10, code 2.
inline constexpr HostStatus kStatusUnavailable = make_status(true, 0x10, 2);

std::string status_text(HostStatus status);

}  // namespace rt
