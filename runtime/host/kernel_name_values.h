// Installs the kernel words that answer questions about the host and its
// machine:
//  - name_value_get: host options "host.cpucount" (the processors the
//    process may run on, host/processor_count.h) and
//    "host.cpucorecount" (physical cores), environment options
//    "OSENV.<NAME>" (the process environment's NAME), and values set through
//    NameValues; read as a double (type 2), an 8-byte integer (type 3) or
//    UTF-16 text (type 4);
//  - name_value_set: stores a value of those types under a name, as its text
//    (the random-number library counts its messages there);
//  - debug_switch: 1 when such a name has a value;
//  - system_query: code 8 an information block of 25 words, code 16 the
//    clock pair (flags 0x10800000: two doubles whose difference is seconds;
//    flags 0x10200000: a 45-word block whose 44th word points to the
//    processor record, host/processor_record.h), code 33 a 32-bit count of
//    processors; the block of code 8 and code 33 count the processors as
//    "host.cpucount" does.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rt {

class Host;

// Values under names that neither the machine nor the environment gives
// (tests, and debug options such as "kqbug.RNGSEED").
class NameValues {
 public:
  void set(const std::string& name, const std::string& value);
  void erase(const std::string& name);
  std::optional<std::string> find(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

// The value text of a name, or nothing.
std::optional<std::string> lookup_name_value(const Host& host, const std::string& name);

void install_kernel_name_values(Host& host);

}  // namespace rt
