// Installs the debug output services: pieces of a debug line (39/75 text,
// 39/106 text with an indent, 39/110 a number) ended by 39/114, whole lines
// (39/93 formatted, 39/96 plain), and the log mode (39/108). Debug lines go
// to the log with the DEBUG class.
#pragma once

#include <mutex>
#include <string>

namespace rt {

class Host;

// The debug line being built from pieces, and the log mode last set.
class DebugOutput {
 public:
  void append(const std::string& piece);
  void end_line();
  void write_line(const std::string& line);
  int32_t set_mode(int32_t mode);
  int32_t mode() const;

 private:
  mutable std::mutex mutex_;
  std::string pending_;
  int32_t mode_ = 0;
};

void install_debug_services(Host& host);

}  // namespace rt
