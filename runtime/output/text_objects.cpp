/*
 * Makes text objects for four host services and keeps them in the host's output system. Each
 * service builds a string and passes it to TextObjectStore::make, which stores it and records its
 * address so that owns can recognise it later. Arguments that a service refuses are logged and
 * answered with an empty text object, not with null.
 */
#include "output/text_objects.h"

#include <cstdarg>
#include <cstring>

#include "host/host.h"
#include "host/host_format.h"
#include "host/log.h"
#include "output/message_catalogue.h"
#include "output/output_system.h"

namespace rt {
namespace {

// Longest literal or format a text object takes.
constexpr int32_t kLongestText = 65536;

TextObjectStore& texts() { return current_host().output().texts(); }

std::string catalogued(int32_t catalogue, int32_t number, va_list args) {
  return format_catalogued_message(catalogue, number, args);
}

// The formatter takes a va_list, which only a variadic function can start. The list is empty here,
// so the message must not expect arguments.
std::string catalogued_without_arguments(int32_t catalogue, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  std::string text = catalogued(catalogue, number, args);
  va_end(args);
  return text;
}

TextObject* text_from_catalogue(int32_t catalogue, int32_t number) {
  return texts().make(catalogued_without_arguments(catalogue, number));
}

TextObject* text_from_literal(const char* text, int32_t length) {
  if (length < 0 || length > kLongestText || (text == nullptr && length > 0)) {
    log_line(LogClass::kError, "host_text_from_literal: a literal of length %d cannot be taken", length);
    return texts().make({});
  }
  // A null pointer gets this far only with length 0; the empty literal then gives the constructor
  // a valid pointer.
  return texts().make(std::string(text != nullptr ? text : "", static_cast<size_t>(length)));
}

TextObject* text_from_format(const char* format, int32_t length, ...) {
  if (format == nullptr || length < 0 || length > kLongestText) {
    log_line(LogClass::kError, "host_text_from_format: a format of length %d cannot be taken", length);
    return texts().make({});
  }
  // The format need not end in a zero byte, but the formatter gets no length. The copy stops at
  // the length or at an earlier zero byte: length 10 with a zero at position 4 keeps 4 characters.
  const std::string terminated(format, strnlen(format, static_cast<size_t>(length)));
  va_list args;
  va_start(args, length);
  FormattedText out = format_host_text(terminated.c_str(), args);
  va_end(args);
  return texts().make(std::move(out.text));
}

TextObject* text_from_message(int32_t catalogue, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  std::string text = catalogued(catalogue, number, args);
  va_end(args);
  return texts().make(std::move(text));
}

}  // namespace

TextObject* TextObjectStore::make(std::string text) {
  // A deque leaves its elements in place when it grows at the end, so addresses already handed out
  // and those in live_ stay valid.
  texts_.push_back(TextObject{std::move(text)});
  live_.insert(&texts_.back());
  return &texts_.back();
}

void install_text_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_text_from_catalogue>(&text_from_catalogue);
  t.install<host_service::host_text_from_literal>(&text_from_literal);
  t.install<host_service::host_text_from_format>(&text_from_format);
  t.install<host_service::host_text_from_message>(&text_from_message);
}

}  // namespace rt
