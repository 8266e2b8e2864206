/*
 * Answers the module's questions about named values and the machine, through entries that
 * install_kernel_name_values places in the kernel services table. Names arrive as UTF-16 and are
 * narrowed first; values are kept as text and parsed into the requested type on each read. A
 * lookup tries the stored values, then the processor names, then the environment, so a stored
 * value hides the others. The entries are installed behind the memory guard, because the strings
 * and containers used here can throw std::bad_alloc.
 */
#include "host/kernel_name_values.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/processor_count.h"
#include "host/processor_record.h"

namespace rt {
namespace {

constexpr HostStatus kStatusNameValueTooSmall = make_status(true, 0x7f8, 0x265);
constexpr HostStatus kStatusQueryUnknown = make_status(true, 0x7f8, 0x270);

constexpr int64_t kClockPairFlags = 0x10800000;
constexpr int64_t kClockBlockFlags = 0x10200000;
constexpr int kInformationWords = 25;
constexpr int kClockBlockWords = 45;
// Counted from 0, hence the 44th word.
constexpr int kProcessorRecordWord = 43;

// Distinct (physical id, core id) pairs of /proc/cpuinfo; the machine's
// processors online when the file does not say.
int64_t physical_cores() {
  std::ifstream in("/proc/cpuinfo");
  std::set<std::pair<std::string, std::string>> cores;
  std::string line, physical = "0";
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Drops the blanks and tabs before the colon: "core id\t\t: 3" gives the key "core id" and the
    // value "3".
    const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (key == "physical id") physical = value;
    // Threads of one core repeat the same pair and the set keeps it once: 2 packages of 4 cores
    // with 2 threads each give 16 lines but 8 pairs. The package is the one read last, so its line
    // has to come before the core's.
    if (key == "core id") cores.emplace(physical, value);
  }
  return cores.empty() ? processors_online() : static_cast<int64_t>(cores.size());
}

// A positive length counts units; otherwise the name runs to its NUL. Units from 128 up become
// '?', so names differing only there coincide.
std::string narrow_name(const char16_t* name, int64_t length) {
  std::string out;
  if (name == nullptr) return out;
  for (int64_t i = 0; length > 0 ? i < length : name[i] != 0; ++i)
    out += name[i] < 128 ? static_cast<char>(name[i]) : '?';
  return out;
}

// Accepts "12" and "12  " but not "12.5", an empty text or a number outside the 64-bit range. On
// failure `out` is left untouched.
bool parse_whole(const std::string& text, int64_t& out) {
  const char* s = text.c_str();
  char* end = nullptr;
  // strtoll sets errno only on failure, so a stale value would reject a good number.
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s || errno != 0) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

// Something must be read and only blanks may follow it: "1e3" gives 1000, "1x" fails.
bool parse_number(const std::string& text, double& out) {
  const char* s = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

HostStatus name_value_get(KernelServices*, const char16_t* name, int64_t length, int32_t type, void* value,
                          int64_t* size) {
  const std::optional<std::string> text = lookup_name_value(current_host(), narrow_name(name, length));
  if (!text) return kStatusNameValueMissing;
  // Without a buffer the call only tells whether the name has a value.
  if (value == nullptr) return kStatusOk;
  switch (type) {
    case kNameValueInteger: {
      int64_t v = 0;
      if (!parse_whole(*text, v)) return kStatusNameValueWrongType;
      // A null size skips the check, so the caller must then provide 8 bytes.
      if (size != nullptr && *size < 8) return kStatusNameValueTooSmall;
      std::memcpy(value, &v, 8);
      if (size != nullptr) *size = 8;
      return kStatusOk;
    }
    case kNameValueDouble: {
      double v = 0;
      if (!parse_number(*text, v)) return kStatusNameValueWrongType;
      if (size != nullptr && *size < 8) return kStatusNameValueTooSmall;
      std::memcpy(value, &v, 8);
      if (size != nullptr) *size = 8;
      return kStatusOk;
    }
    case kNameValueText: {
      const int64_t bytes = 2 * static_cast<int64_t>(text->size());
      // Sizes are in bytes and no terminator is written: "abc" needs 6. Here the size is required,
      // since the length varies.
      if (size == nullptr || *size < bytes) return kStatusNameValueTooSmall;
      auto* out = static_cast<char16_t*>(value);
      // Going through unsigned char keeps bytes above 0x7F from being sign-extended.
      for (size_t i = 0; i < text->size(); ++i) out[i] = static_cast<unsigned char>((*text)[i]);
      *size = bytes;
      return kStatusOk;
    }
  }
  return kStatusNameValueWrongType;
}

// Stores a value as its text, over what the environment or an earlier store
// gave the name.
HostStatus name_value_set(KernelServices*, const char16_t* name, int64_t length, int32_t, int32_t type,
                          const void* value, int64_t size, int64_t, int64_t) {
  if (name == nullptr || (value == nullptr && size > 0)) return kStatusNameValueWrongType;
  std::string text;
  switch (type) {
    case kNameValueInteger: {
      int64_t v = 0;
      std::memcpy(&v, value, 8);
      text = std::to_string(v);
      break;
    }
    case kNameValueDouble: {
      double v = 0;
      std::memcpy(&v, value, 8);
      char buffer[32];
      // Seventeen significant digits are enough for a double to be read back exactly.
      std::snprintf(buffer, sizeof buffer, "%.17g", v);
      text = buffer;
      break;
    }
    case kNameValueText:
      text = narrow_name(static_cast<const char16_t*>(value), size > 0 ? size / 2 : 0);
      if (size <= 0) text.clear();
      break;
    default:
      return kStatusNameValueWrongType;
  }
  current_host().name_values().set(narrow_name(name, length), text);
  return kStatusOk;
}

int32_t name_has_value(KernelServices*, const char16_t* name, int64_t length) {
  return lookup_name_value(current_host(), narrow_name(name, length)) ? 1 : 0;
}

double clock_now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// No buffer size is passed, so the caller must have room for the whole answer: 200 bytes for the
// information block, 16 for the clock pair, 360 for the clock block and 4 for the count. An
// unmatched code or flags value leaves the buffer untouched.
HostStatus system_query(int32_t code, void* buffer, int64_t flags, KernelServices*) {
  if (buffer == nullptr) return kStatusQueryUnknown;
  if (code == kQueryInformationBlock) {
    // Words not set below are answered as zero.
    int64_t block[kInformationWords] = {};
    block[0] = available_processors();
    block[1] = sysconf(_SC_PAGESIZE);
    block[2] = static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * block[1];
    block[3] = getpid();
    block[4] = physical_cores();
    block[5] = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(buffer, block, sizeof block);
    return kStatusOk;
  }
  if (code == kQueryClockPair && flags == kClockPairFlags) {
    // With zero as the second value, the difference is the time since the epoch.
    const double pair[2] = {clock_now_seconds(), 0.0};
    std::memcpy(buffer, pair, sizeof pair);
    return kStatusOk;
  }
  if (code == kQueryClockPair && flags == kClockBlockFlags) {
    int64_t block[kClockBlockWords] = {};
    const double now = clock_now_seconds();
    // Copies the double's bits; an assignment would convert it to a whole number.
    std::memcpy(&block[0], &now, 8);
    block[kProcessorRecordWord] = reinterpret_cast<int64_t>(&machine_processor_record());
    std::memcpy(buffer, block, sizeof block);
    return kStatusOk;
  }
  if (code == kQueryCount) {
    const int32_t count = static_cast<int32_t>(available_processors());
    std::memcpy(buffer, &count, 4);
    return kStatusOk;
  }
  return kStatusQueryUnknown;
}

}  // namespace

void NameValues::set(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[name] = value;
}

void NameValues::erase(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.erase(name);
}

// Returns a copy, which stays valid after the lock is released and the entry changes.
std::optional<std::string> NameValues::find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> lookup_name_value(const Host& host, const std::string& name) {
  // Stored names match by exact case, unlike the built-in names below.
  if (std::optional<std::string> set = host.name_values().find(name)) return set;
  if (strcasecmp(name.c_str(), "host.cpucount") == 0) return std::to_string(available_processors());
  if (strcasecmp(name.c_str(), "host.cpucorecount") == 0) return std::to_string(physical_cores());
  static const char kEnvironmentPrefix[] = "OSENV.";
  const size_t prefix = sizeof kEnvironmentPrefix - 1;
  // The prefix matches in either case, but the rest goes to getenv as written: "osenv.HOME" asks
  // for HOME. The bare prefix names nothing.
  if (name.size() > prefix && strncasecmp(name.c_str(), kEnvironmentPrefix, prefix) == 0) {
    const char* value = std::getenv(name.c_str() + prefix);
    if (value != nullptr) return std::string(value);
  }
  return std::nullopt;
}

void install_kernel_name_values(Host& host) {
  KernelServices* ks = host.kernel_services();
  ks->name_value_get = memory_guarded<&name_value_get>;
  ks->name_value_set = memory_guarded<&name_value_set>;
  ks->debug_switch = memory_guarded<&name_has_value>;
  ks->system_query = memory_guarded<&system_query>;
}

}  // namespace rt
