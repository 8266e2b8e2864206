/*
 * Collects pieces of debug text into one pending line and sends finished lines to the log. The
 * print, text and number services append; the flush service ends the line, while whole-line
 * services first push out what is pending. All of them share the current host's DebugOutput, whose
 * mutex guards the pending text and the mode.
 */
#include "host/debug_services.h"

#include <cstdarg>
#include <cstring>

#include "host/host.h"
#include "host/host_format.h"
#include "host/log.h"

namespace rt {

void DebugOutput::append(const std::string& piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ += piece;
}

void DebugOutput::end_line() {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap takes the text and empties pending_ in one step, and logging then happens outside
    // the lock. With nothing pending, an empty line is logged.
    line.swap(pending_);
  }
  log_text(LogClass::kDebug, line);
}

void DebugOutput::write_line(const std::string& line) {
  std::string pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending.swap(pending_);
  }
  // Unfinished pieces go out first as a line of their own, which keeps the output in call order.
  if (!pending.empty()) log_text(LogClass::kDebug, pending);
  log_text(LogClass::kDebug, line);
}

int32_t DebugOutput::set_mode(int32_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t previous = mode_;
  mode_ = mode;
  return previous;
}

int32_t DebugOutput::mode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

namespace {

DebugOutput& debug() { return current_host().debug_output(); }

int32_t debug_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  debug().append(format_host_text(format, args).text);
  va_end(args);
  return 0;
}

int32_t debug_flush(int64_t) {
  debug().end_line();
  return 0;
}

int32_t debug_printf(int64_t, const char* format, ...) {
  va_list args;
  va_start(args, format);
  debug().write_line(format_host_text(format, args).text);
  va_end(args);
  return 0;
}

int32_t debug_write_line(int64_t, const char* text) {
  // A null text becomes an empty line, since a std::string must not be built from null.
  debug().write_line(text != nullptr ? text : "");
  return 0;
}

// A piece of text after `indent` blanks; a length of -1 means the text is
// NUL-terminated.
int32_t debug_write_text(int64_t, const char* text, int32_t length, int32_t indent) {
  // An indent outside 1 to 999 adds no blanks.
  std::string piece(indent > 0 && indent < 1000 ? static_cast<size_t>(indent) : 0, ' ');
  if (text != nullptr) {
    // A length is an upper limit: "abc" with length 10 gives three characters, because strnlen
    // stops at the NUL. Any negative length reads up to the NUL.
    piece += length < 0 ? std::string(text) : std::string(text, strnlen(text, static_cast<size_t>(length)));
  }
  debug().append(piece);
  return 0;
}

int32_t debug_write_number(int64_t, int64_t value, int32_t width, int32_t) {
  char buffer[48];
  // The width is a minimum, so 42 in width 5 gets three blanks and longer numbers are not cut.
  // Widths outside 1 to 39 count as 0, which keeps the result within the buffer.
  std::snprintf(buffer, sizeof buffer, "%*lld", width > 0 && width < 40 ? width : 0,
                static_cast<long long>(value));
  debug().append(buffer);
  return 0;
}

int32_t set_log_mode(int64_t, int32_t mode) {
  debug().set_mode(mode);
  return 0;
}

}  // namespace

void install_debug_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_debug_print>(&debug_print);
  t.install<host_service::host_debug_flush>(&debug_flush);
  t.install<host_service::host_debug_printf>(&debug_printf);
  t.install<host_service::host_debug_write_line>(&debug_write_line);
  t.install<host_service::host_debug_write_text>(&debug_write_text);
  t.install<host_service::host_debug_write_number>(&debug_write_number);
  t.install<host_service::host_set_log_mode>(&set_log_mode);
}

}  // namespace rt
