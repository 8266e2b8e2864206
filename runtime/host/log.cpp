#include "host/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace rt {
namespace {

std::mutex log_mutex;
std::vector<std::string>* log_capture = nullptr;
bool log_echo = true;
int64_t log_by_group_number = 0;   // the BY group running, from 1; 0 for none
std::string log_by_group;          // its line
bool by_group_has_messages = false;  // a message was written while it ran

const char* prefix(LogClass kind) {
  switch (kind) {
    case LogClass::kNote: return "NOTE: ";
    case LogClass::kWarning: return "WARNING: ";
    case LogClass::kError: return "ERROR: ";
    case LogClass::kDebug: return "DEBUG: ";
  }
  return "";
}

// Writes one line. Standard error gets it in pieces, with nothing
// allocated: the log is where a run that has run out of memory says so.
// With the log's lock held.
void write_locked(LogClass kind, const char* text, size_t length) {
  if (kind != LogClass::kDebug && !log_by_group.empty()) by_group_has_messages = true;
  if (log_capture) log_capture->push_back(prefix(kind) + std::string(text, length));
  if (log_echo) {
    const char* head = prefix(kind);
    std::fwrite(head, 1, std::strlen(head), stderr);
    std::fwrite(text, 1, length, stderr);
    std::fputc('\n', stderr);
  }
}

void write_line(LogClass kind, const char* text, size_t length) {
  std::lock_guard<std::mutex> lock(log_mutex);
  write_locked(kind, text, length);
}

}  // namespace

void set_log_by_group(int64_t number, const std::string& by_line) {
  std::lock_guard<std::mutex> lock(log_mutex);
  if (number == log_by_group_number && by_line == log_by_group) return;
  if (by_group_has_messages) {
    char note[2048];
    const int n = std::snprintf(note, sizeof note, "The above message was for the following BY group: %s",
                                log_by_group.c_str());
    log_by_group.clear();
    write_locked(LogClass::kNote, note, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof note - 1));
  }
  log_by_group_number = number;
  log_by_group = by_line;
  by_group_has_messages = false;
}

void log_text(LogClass kind, const std::string& text) { write_line(kind, text.data(), text.size()); }

void log_line(LogClass kind, const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  write_line(kind, buffer, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

void set_log_capture(std::vector<std::string>* capture, bool echo_to_stderr) {
  std::lock_guard<std::mutex> lock(log_mutex);
  log_capture = capture;
  log_echo = echo_to_stderr;
}

}  // namespace rt
