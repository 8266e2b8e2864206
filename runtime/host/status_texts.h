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

// The text of a status word whose message carries arguments (the
// random-number library's), with the host's directives that read them; null
// for every other status.
const char* status_message_format(HostStatus status);

}  // namespace rt
