// Installs the time services: 164/4 the current time in seconds since
// 1 January 1960 (local time), and the three clock parts of a time value:
// 164/8 the hour of its day, 164/12 the minute, 164/15 the second (with
// its fraction).
#pragma once

namespace rt {
class Host;
void install_time_services(Host& host);
}  // namespace rt
