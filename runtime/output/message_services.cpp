/*
 * Turns the module's variadic message calls into text that goes to the log or into the caller's
 * buffer. Numbered messages take their argument types from the catalogue entry, the others from
 * the directives in their own format. Written messages and non-zero statuses are also recorded in
 * the current host's message log. The routines are reached through the host's service tables, so
 * install_message_services has to run before the module calls them.
 */
#include "output/message_services.h"

#include <cstdarg>
#include <cstring>

#include "host/host.h"
#include "host/host_format.h"
#include "host/log.h"
#include "output/message_log.h"
#include "parse_record.h"
#include "statements/parse_record_services.h"
#include "host/status_texts.h"

namespace rt {
namespace {

// A message that is not in the catalogue: its text is missing, so its
// arguments cannot be read; the record keeps its numbers.
constexpr HostStatus kStatusNoSuchMessage = make_status(true, 0x10, 3);

// A message about a statement begins as a parser's error does: "Line N: ".
std::string with_statement_line(int line, const std::string& text) {
  return line > 0 ? "Line " + std::to_string(line) + ": " + text : text;
}

int32_t write_message(int32_t catalogue, int32_t number, ...) {
  const CatalogueEntry* entry = find_message(catalogue, number);
  va_list args;
  va_start(args, number);
  MessageRecord record{catalogue, number, read_message_arguments(entry, args),
                       entry != nullptr ? entry->kind : LogClass::kWarning,
                       format_catalogued_message(catalogue, number, args), processed_statement_line()};
  va_end(args);
  // Logging comes before recording because the next statement moves the record away, text
  // included. The recorded text has no line prefix; the number is kept in its own field.
  log_text(record.kind, with_statement_line(record.line, record.text));
  current_host().messages().add_message(std::move(record));
  return 0;
}

int32_t format_message(char* buffer, int32_t size, int32_t catalogue, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  const std::string text = format_catalogued_message(catalogue, number, args);
  va_end(args);
  // An unknown message still fills the buffer with a text naming its numbers, and only then is it
  // logged from here.
  if (find_message(catalogue, number) == nullptr) log_text(LogClass::kWarning, text);
  return copy_limited(text, buffer, size);
}

HostStatus get_message_text(int32_t catalogue, int32_t number, const char** text, int32_t* length) {
  const CatalogueEntry* entry = find_message(catalogue, number);
  if (entry == nullptr) {
    log_line(LogClass::kWarning, "message %d/%d is not in the runtime's catalogue", catalogue, number);
    if (text != nullptr) *text = "";
    if (length != nullptr) *length = 0;
    return kStatusNoSuchMessage;
  }
  // The caller gets the address of the entry's own text, not a copy to free. Either output may be
  // null when it is not wanted.
  if (text != nullptr) *text = entry->text;
  if (length != nullptr) *length = static_cast<int32_t>(std::strlen(entry->text));
  return kStatusOk;
}

int32_t format_text(char* buffer, int32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText formatted = format_host_text(format, args);
  va_end(args);
  return copy_limited(formatted.text, buffer, size);
}

int32_t write_error_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText formatted = format_host_text(format, args);
  va_end(args);
  log_text(formatted.kind, with_statement_line(processed_statement_line(), formatted.text));
  return 0;
}

int32_t report_status(int64_t, HostStatus status) {
  if (status == kStatusOk) return 0;
  current_host().messages().add_status(status);
  // The sign picks the class: a negative status is an error, any other non-zero one a warning.
  log_text(status < 0 ? LogClass::kError : LogClass::kWarning, status_text(status));
  return 0;
}

int32_t internal_error(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const FormattedText formatted = format_host_text(format, args);
  va_end(args);
  log_text(LogClass::kError, "internal error: " + formatted.text);
  return 0;
}

}  // namespace

int processed_statement_line() {
  // Outside a step the answer is 0 without looking at the parse record.
  if (!current_host().step().in_step()) return 0;
  const ParseRecord* record = registered_parse_record();
  if (record == nullptr || record->current_statement == nullptr) return 0;
  return record->current_statement->line;
}

void install_message_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_write_message>(&write_message);
  t.install<host_service::host_format_message>(&format_message);
  t.install<host_service::host_get_message_text>(&get_message_text);
  t.install<host_service::host_format_text>(&format_text);
  t.install<host_service::host_write_error_text>(&write_error_text);
  t.install<host_service::host_report_status>(&report_status);
  t.install<host_service::host_internal_error>(&internal_error);
}

}  // namespace rt
