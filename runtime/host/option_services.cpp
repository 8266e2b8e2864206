#include "host/option_services.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/system_options.h"

namespace rt {
namespace {

// Option requests the host cannot answer: facility 0x12.
constexpr HostStatus kStatusNoSuchOption = make_status(true, 0x12, 2);
constexpr HostStatus kStatusOptionNotNumeric = make_status(true, 0x12, 3);

std::string field_text(const char* text, int64_t length) {
  if (text == nullptr || length <= 0) return {};
  std::string s(text, strnlen(text, static_cast<size_t>(length)));
  const size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

SystemOptions& options() { return current_host().options(); }

HostStatus get_text_option(const char* name, int32_t name_length, int64_t, int64_t, int64_t,
                           const char** text, int32_t* length, int64_t, void*) {
  const std::string* value = options().text(field_text(name, name_length));
  if (value == nullptr) return kStatusNoSuchOption;
  if (text != nullptr) *text = value->c_str();
  if (length != nullptr) *length = static_cast<int32_t>(value->size());
  return kStatusOk;
}

HostStatus get_numeric_option(const char* name, int32_t name_length, int64_t, int64_t, int64_t,
                              double* value, int64_t, int64_t) {
  const std::string option = field_text(name, name_length);
  if (!options().known(option)) return kStatusNoSuchOption;
  const std::optional<double> number = options().number(option);
  if (!number) return kStatusOptionNotNumeric;
  if (value != nullptr) *value = *number;
  return kStatusOk;
}

const char* get_option_text(const char* name, void*) {
  if (name == nullptr) return nullptr;
  const std::string* value = options().text(name);
  return value != nullptr ? value->c_str() : nullptr;
}

int32_t max_name_length() { return kMaxNameLength; }

// Under ANY a name may hold any character but a control character, which
// becomes '_'. 0 when the name had none.
int32_t repair_any_name(char* name, size_t length) {
  int32_t result = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c != 0x7F) continue;
    name[i] = '_';
    result = 1;
  }
  return result;
}

// 0 when the name (a field of `length` bytes, blank-padded or ended by a
// NUL) is a valid variable name under the VALIDVARNAME option. Otherwise 1,
// and the name is made valid in place: under ANY a control character
// becomes '_'; under V7 and UPCASE every character other than a letter, a
// digit or '_' becomes '_', and a name beginning with a digit gets a
// leading '_' (over its last character when the field has no room for one
// more). Under UPCASE the name is upper-cased. An empty name, or one longer
// than the longest name, is left as it is.
int32_t check_name(int64_t, char* name, int32_t length) {
  const std::string text = field_text(name, length);
  if (text.empty() || static_cast<int32_t>(text.size()) > kMaxNameLength) return 1;
  const std::string* rule = options().text("VALIDVARNAME");
  const std::string mode = rule != nullptr ? *rule : "V7";
  if (mode == "ANY") return repair_any_name(name, text.size());
  auto name_character = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  const auto first = static_cast<unsigned char>(text[0]);
  bool valid = std::isalpha(first) || first == '_';
  for (char c : text) valid = valid && name_character(c);
  size_t n = text.size();
  if (!valid) {
    for (size_t i = 0; i < n; ++i)
      if (!name_character(name[i])) name[i] = '_';
    if (std::isdigit(static_cast<unsigned char>(name[0]))) {
      const bool room = static_cast<int32_t>(n) < length && static_cast<int32_t>(n) < kMaxNameLength;
      std::memmove(name + 1, name, room ? n : n - 1);
      if (room) ++n;
      name[0] = '_';
    }
  }
  if (mode == "UPCASE")
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return valid ? 0 : 1;
}

// Writes `text` into a field of |width| characters: right-justified for a
// positive width, left-justified for a negative one. Too long: asterisks and
// the status that says the number does not fit.
int32_t write_field(const std::string& text, int32_t width, char* field) {
  if (field == nullptr || width == 0) return kStatusNumberTooWide;
  const int32_t w = width < 0 ? -width : width;
  if (static_cast<int32_t>(text.size()) > w) {
    std::memset(field, '*', static_cast<size_t>(w));
    return kStatusNumberTooWide;
  }
  std::memset(field, ' ', static_cast<size_t>(w));
  const size_t at = width < 0 ? 0 : static_cast<size_t>(w) - text.size();
  std::memcpy(field + at, text.data(), text.size());
  return kStatusOk;
}

int32_t format_integer(int32_t value, int32_t width, char* field) {
  return write_field(std::to_string(value), width, field);
}

// The shortest %g form with up to 12 significant digits that fits the
// field; a missing value is a period.
int32_t format_double(double value, int32_t width, int32_t, char* buffer) {
  if (std::isnan(value)) return write_field(".", width, buffer);
  const int32_t w = width < 0 ? -width : width;
  char text[64];
  for (int digits = 12; digits >= 1; --digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (static_cast<int32_t>(std::strlen(text)) <= w) return write_field(text, width, buffer);
  }
  return write_field(text, width, buffer);
}

int32_t upcase_text(char* text, int32_t length) {
  const uint8_t* upper = current_host().vector()->upper_case_table;
  for (int32_t i = 0; text != nullptr && i < length; ++i)
    text[i] = static_cast<char>(upper[static_cast<unsigned char>(text[i])]);
  return 0;
}

// Compares a NUL-terminated name with a blank-padded text, ignoring case
// and trailing blanks: 0 when equal.
int32_t compare_name(const char* name, const char* text, int32_t length) {
  const std::string a = name != nullptr ? upper_case(field_text(name, static_cast<int64_t>(std::strlen(name))))
                                        : std::string();
  const std::string b = upper_case(field_text(text, length));
  if (name == nullptr) return b.empty() ? 0 : -1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Names compared under the host's collation: upper-cased bytes, the shorter
// name padded with blanks; plus or minus the 1-based position of the first
// difference.
int32_t compare_names_locale(const char* a, int32_t length_a, const char* b, int32_t length_b, int32_t) {
  const uint8_t* upper = current_host().vector()->upper_case_table;
  const int32_t n = length_a > length_b ? length_a : length_b;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t ca = i < length_a ? upper[static_cast<unsigned char>(a[i])] : ' ';
    const uint8_t cb = i < length_b ? upper[static_cast<unsigned char>(b[i])] : ' ';
    if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
  }
  return 0;
}

}  // namespace

void install_option_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_get_text_option>(&get_text_option);
  t.install<host_service::host_get_numeric_option>(&get_numeric_option);
  t.install<host_service::host_get_option_text>(&get_option_text);
  t.install<host_service::host_max_name_length>(&max_name_length);
  t.install<host_service::host_check_name>(&check_name);
  t.install<host_service::host_format_double_field>(&format_double);
  t.install<host_service::host_format_integer_field>(&format_integer);
  t.install<host_service::host_format_integer_field_2>(&format_integer);
  t.install<host_service::host_upcase_text>(&upcase_text);
  t.install<host_service::host_compare_name>(&compare_name);
  t.install<host_service::host_compare_names_locale>(&compare_names_locale);
}

}  // namespace rt
