/*
 * Gives the current local time as seconds since 1960 and splits time values into clock parts, then
 * installs these functions in the host's tables. The three parts share seconds_of_day, so they
 * agree on where a day begins.
 */
#include "host/time_services.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "host/host.h"

namespace rt {
namespace {

// Seconds from 1960-01-01 to 1970-01-01.
constexpr double kEpochOffset = 315619200.0;
constexpr double kSecondsPerDay = 86400.0;

double current_time() {
  const auto now = std::chrono::system_clock::now();
  const double unix_seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  const std::time_t whole = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&whole, &local);
  // tm_gmtoff is the local offset from UTC at this very moment, summer time included; the fraction
  // of the second is kept.
  return unix_seconds + static_cast<double>(local.tm_gmtoff) + kEpochOffset;
}

double seconds_of_day(double time) {
  if (!std::isfinite(time)) return std::nan("");
  const double s = std::fmod(time, kSecondsPerDay);
  // fmod keeps the sign of its argument, so times before 1960 need a day added: -1 becomes 86399,
  // which is 23:59:59.
  return s < 0 ? s + kSecondsPerDay : s;
}

double hour_part(double time) { return std::floor(seconds_of_day(time) / 3600.0); }
double minute_part(double time) { return std::floor(std::fmod(seconds_of_day(time), 3600.0) / 60.0); }
double second_part(double time) { return std::fmod(seconds_of_day(time), 60.0); }

}  // namespace

void install_time_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_current_time>(&current_time);
  t.install<host_service::host_time_part_a>(&hour_part);
  t.install<host_service::host_time_part_b>(&minute_part);
  t.install<host_service::host_time_part_c>(&second_part);
}

}  // namespace rt
