#include "rng_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "host/module_globals.h"
#include "host_services.h"

RngHostTest* RngHostTest::current_ = nullptr;

namespace {

std::set<void*> pool_blocks;

constexpr int64_t kClockFlags = 0x10800000;
constexpr int64_t kProcessorFlags = 0x10200000;

void* pool_allocate(HostPool*, int64_t size, int64_t) {
  if (RngHostTest::current_->refuse_allocation_) return nullptr;
  void* block = std::calloc(1, static_cast<size_t>(size));
  pool_blocks.insert(block);
  return block;
}

void* pool_release(HostPool*, void* block, int64_t, int64_t) {
  pool_blocks.erase(block);
  std::free(block);
  return nullptr;
}

std::u16string key_of(const char16_t* name, int64_t length) { return std::u16string(name, length); }

bool parse_double(const std::u16string& text, double* value) {
  const std::string s = narrow(text);
  char* end = nullptr;
  *value = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size();
}

HostStatus name_value_get(KernelServices*, const char16_t* name, int64_t length, int32_t type,
                          void* value, int64_t* size) {
  const FakeOption* entry = RngHostTest::current_->option(key_of(name, length));
  if (entry == nullptr) return kStatusNameValueNotFound;
  if (type == kNameValueText) {
    std::u16string text = entry->text;
    if (entry->type == kNameValueInteger) {
      const std::string digits = std::to_string(entry->integer);
      text.assign(digits.begin(), digits.end());
    }
    const int64_t units = std::min<int64_t>(*size / 2, static_cast<int64_t>(text.size()));
    std::memcpy(value, text.data(), units * 2);
    *size = units * 2;
    return 0;
  }
  if (type == kNameValueInteger) {
    if (entry->type != kNameValueInteger) return kStatusNameValueWrongType;
    std::memcpy(value, &entry->integer, 8);
    return 0;
  }
  double number = entry->number;
  if (entry->type == kNameValueInteger) number = static_cast<double>(entry->integer);
  if (entry->type == kNameValueText && !parse_double(entry->text, &number)) return kStatusNameValueWrongType;
  std::memcpy(value, &number, 8);
  return 0;
}

// An entry that holds text keeps text: storing an integer there is refused.
HostStatus name_value_set(KernelServices*, const char16_t* name, int64_t length, int32_t, int32_t type,
                          const void* value, int64_t size, int64_t, int64_t) {
  auto& options = RngHostTest::current_->options_;
  const std::u16string key = key_of(name, length);
  auto found = options.find(key);
  if (type == kNameValueInteger && found != options.end() && found->second.type == kNameValueText)
    return kStatusNameValueWrongType;
  FakeOption entry;
  entry.type = type;
  if (type == kNameValueInteger) std::memcpy(&entry.integer, value, 8);
  if (type == kNameValueDouble) std::memcpy(&entry.number, value, 8);
  if (type == kNameValueText) entry.text.assign(static_cast<const char16_t*>(value), size / 2);
  options[key] = entry;
  return 0;
}

int32_t switch_test(KernelServices*, const char16_t* name, int64_t length) {
  const FakeOption* entry = RngHostTest::current_->option(key_of(name, length));
  return entry != nullptr && (entry->type != kNameValueText || !entry->text.empty()) ? 1 : 0;
}

int32_t logger_print(HostLogger*, int64_t level, const char16_t* format, int64_t, void* rest) {
  RngHostTest::current_->logged_.push_back(
      {level, format_host_directives(format, static_cast<va_list*>(rest)), 0});
  return 0;
}

int32_t logger_status(HostLogger*, int64_t level, int64_t status, void*) {
  RngHostTest::current_->logged_.push_back({level, "", static_cast<HostStatus>(status)});
  return 0;
}

// Only the "%lli" the library formats.
int32_t logger_format(HostLogger*, int64_t format, int64_t, int64_t buffer, int64_t capacity,
                      int64_t written, void* rest) {
  const std::string text = format_host_directives(reinterpret_cast<const char16_t*>(format),
                                                  static_cast<va_list*>(rest));
  auto* out = reinterpret_cast<char16_t*>(buffer);
  const int64_t n = std::min<int64_t>(capacity - 1, static_cast<int64_t>(text.size()));
  for (int64_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(text[i]);
  *reinterpret_cast<int64_t*>(written) = n;
  return 0;
}

HostStatus system_query(int32_t code, void* buffer, int64_t flags, KernelServices*) {
  RngHostTest* host = RngHostTest::current_;
  if (code == kQueryClockPair && flags == kClockFlags) {
    const double pair[2] = {host->clock_, 0.0};
    host->clock_ += 0.001;
    std::memcpy(buffer, pair, sizeof pair);
  } else if (code == kQueryClockPair && flags == kProcessorFlags) {
    unsigned char* record = host->processor_record();
    const uint32_t features = host->processor_has_rdrand_ ? 1u << 30 : 0u;
    std::memcpy(record + 116, &features, 4);
    std::memcpy(static_cast<unsigned char*>(buffer) + 43 * 8, &record, 8);
  } else if (code == kQueryInformationBlock) {
    std::memset(buffer, 0, 200);
    std::memcpy(static_cast<unsigned char*>(buffer) + 5 * 8, &host->info_word_, 8);
  }
  return 0;
}

KernelInstance* current_instance(KernelServices*) { return RngHostTest::current_->instance(); }

int32_t format_text(char* buffer, int32_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

int symbols_handle;
void* parser_request_277(void*, int32_t) { return &symbols_handle; }

HostStatus set_macro_variable(void* symbols, const char* name, int32_t length, const char* text,
                              int32_t text_length) {
  if (symbols != &symbols_handle) return -1;
  RngHostTest::current_->macros_[std::string(name, length)] = std::string(text, text_length);
  return 0;
}

}  // namespace

RngHostTest::RngHostTest() {
  current_ = this;
  pool_.allocate = &pool_allocate;
  pool_.free = &pool_release;
  host_.vector()->step_pool = &pool_;

  logger_.printf = &logger_print;
  logger_.report_status = &logger_status;
  logger_.format = &logger_format;
  instance_.words[7] = reinterpret_cast<void*>(0x5a5a5a5aull);

  KernelServices* ks = host_.kernel_services();
  ks->logger = &logger_;
  ks->name_value_get = &name_value_get;
  ks->name_value_set = &name_value_set;
  ks->debug_switch = &switch_test;
  ks->system_query = &system_query;
  ks->current_instance = &current_instance;

  host_.tables().install<host_service::host_format_text>(&format_text);
  host_.tables().install<host_service::host_parser_request_277>(&parser_request_277);
  host_.tables().install<host_service::host_set_macro_variable>(&set_macro_variable);
}

RngHostTest::~RngHostTest() {
  for (void* block : pool_blocks) std::free(block);
  pool_blocks.clear();
  current_ = nullptr;
  // The module outlives this host within the test process.
  module_globals() = ModuleGlobals{};
}

void RngHostTest::set_text_option(const std::u16string& name, const std::u16string& value) {
  FakeOption entry;
  entry.type = kNameValueText;
  entry.text = value;
  options_[name] = entry;
}

void RngHostTest::set_integer_option(const std::u16string& name, int64_t value) {
  FakeOption entry;
  entry.type = kNameValueInteger;
  entry.integer = value;
  options_[name] = entry;
}

const FakeOption* RngHostTest::option(const std::u16string& name) const {
  auto found = options_.find(name);
  return found != options_.end() ? &found->second : nullptr;
}

int RngHostTest::count_reports(HostStatus status) const {
  int n = 0;
  for (const LoggedLine& line : logged_)
    if (line.status == status) ++n;
  return n;
}

std::vector<std::string> RngHostTest::printed_lines() const {
  std::vector<std::string> lines;
  for (const LoggedLine& line : logged_)
    if (line.status == 0) lines.push_back(line.text);
  return lines;
}

int RngHostTest::live_blocks() const { return static_cast<int>(pool_blocks.size()); }

std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) out.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  return out;
}

std::string format_host_directives(const char16_t* format, va_list* arguments) {
  std::string out;
  for (const char16_t* p = format; *p != 0; ++p) {
    if (*p != u'%') {
      out.push_back(static_cast<char>(*p));
      continue;
    }
    std::string spec = "%";
    ++p;
    while (*p == u'-' || *p == u'0' || *p == u' ' || *p == u'+') spec.push_back(static_cast<char>(*p++));
    int width = -1;
    if (*p == u'*') {
      width = va_arg(*arguments, int);
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') spec.push_back(static_cast<char>(*p++));
    }
    int precision = -1;
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        precision = va_arg(*arguments, int);
        ++p;
      } else {
        precision = 0;
        while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
      }
    }
    int longs = 0;
    bool narrow_text = false;
    for (; *p == u'l' || *p == u'h'; ++p) {
      if (*p == u'l') ++longs;
      if (*p == u'h') narrow_text = true;
    }
    if (width >= 0) spec += std::to_string(width);
    char piece[256];
    switch (*p) {
      case u's':
      case u'S': {
        std::string text;
        if (narrow_text) {
          const char* s = va_arg(*arguments, const char*);
          text = precision >= 0 ? std::string(s, precision) : std::string(s);
        } else {
          const char16_t* s = va_arg(*arguments, const char16_t*);
          text = narrow(precision >= 0 ? std::u16string(s, precision) : std::u16string(s));
        }
        std::snprintf(piece, sizeof piece, (spec + "s").c_str(), text.c_str());
        break;
      }
      case u'i':
      case u'd':
        if (longs >= 2)
          std::snprintf(piece, sizeof piece, (spec + "lld").c_str(), va_arg(*arguments, long long));
        else
          std::snprintf(piece, sizeof piece, (spec + "d").c_str(), va_arg(*arguments, int));
        break;
      case u'x':
        if (longs >= 2)
          std::snprintf(piece, sizeof piece, (spec + "llx").c_str(), va_arg(*arguments, unsigned long long));
        else
          std::snprintf(piece, sizeof piece, (spec + "x").c_str(), va_arg(*arguments, unsigned));
        break;
      case u'g':
        std::snprintf(piece, sizeof piece, (spec + "g").c_str(), va_arg(*arguments, double));
        break;
      default:
        std::snprintf(piece, sizeof piece, "%%%c", static_cast<char>(*p));
    }
    out += piece;
  }
  return out;
}
