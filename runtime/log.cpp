/*
 * Puts a prefix for its class before each message and sends the line to a capture vector, stderr,
 * both or neither. One mutex guards the destinations and the writing, so lines from several
 * threads do not mix.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace rt {
namespace {

std::mutex log_mutex;
// Not owned: the vector must stay alive until set_log_capture replaces it.
std::vector<std::string>* log_capture = nullptr;
bool log_echo = true;

const char* prefix(LogClass kind) {
  switch (kind) {
    case LogClass::kNote: return "NOTE: ";
    case LogClass::kWarning: return "WARNING: ";
    case LogClass::kError: return "ERROR: ";
    case LogClass::kDebug: return "DEBUG: ";
  }
  return "";
}

}  // namespace

void log_text(LogClass kind, const std::string& text) {
  std::lock_guard<std::mutex> lock(log_mutex);
  std::string line = prefix(kind) + text;
  if (log_capture) log_capture->push_back(line);
  if (log_echo) std::fprintf(stderr, "%s\n", line.c_str());
}

void log_line(LogClass kind, const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  // Cuts a message to 2047 bytes; the lock is taken later, in log_text.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  log_text(kind, buffer);
}

void set_log_capture(std::vector<std::string>* capture, bool echo_to_stderr) {
  std::lock_guard<std::mutex> lock(log_mutex);
  log_capture = capture;
  log_echo = echo_to_stderr;
}

}  // namespace rt
