// A host for the random-number tests: the live runtime host with the module
// attached, plus fakes of the services the library reaches that the runtime
// does not provide here: a step pool that can refuse, a writable name-value
// store, a logger that records its lines and status reports, the system
// queries (a ticking clock, a processor record whose RDRAND bit the test
// sets), the current instance, and the macro-variable services.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kernel_services.h"
#include "rng/random_stream.h"
#include "support/module_host.h"

struct LoggedLine {
  int64_t level;
  std::string text;  // printf lines, rendered
  HostStatus status;  // status reports (0 for printf lines)
};

struct FakeOption {
  int32_t type = 0;  // kNameValueInteger, kNameValueDouble or kNameValueText
  int64_t integer = 0;
  double number = 0;
  std::u16string text;
};

class RngHostTest : public ModuleHostTest {
 public:
  RngHostTest();
  ~RngHostTest() override;

  // Name-value entries, as the host keeps them.
  void set_text_option(const std::u16string& name, const std::u16string& value);
  void set_integer_option(const std::u16string& name, int64_t value);
  const FakeOption* option(const std::u16string& name) const;

  // Status reports of one code, and rendered printf lines.
  int count_reports(HostStatus status) const;
  std::vector<std::string> printed_lines() const;

  // Blocks of the step pool not yet returned.
  int live_blocks() const;

  std::map<std::u16string, FakeOption> options_;
  std::vector<LoggedLine> logged_;
  std::map<std::string, std::string> macros_;
  bool processor_has_rdrand_ = false;
  bool refuse_allocation_ = false;
  double clock_ = 1.7e9;
  uint64_t info_word_ = 0x0123456789abcdefull;

  static RngHostTest* current_;
  unsigned char* processor_record() { return processor_record_; }
  KernelInstance* instance() { return &instance_; }

 private:
  HostPool pool_{};
  HostLogger logger_{};
  KernelInstance instance_{};
  unsigned char processor_record_[128] = {};
};

// Formats a UTF-16 format with the host's directives (%s and %S a UTF-16
// text, %hs an 8-bit text, * widths and precisions, h/l/ll lengths, and the
// conversions i, d, x, g) into 8-bit text.
std::string format_host_directives(const char16_t* format, va_list* arguments);

std::string narrow(const std::u16string& text);
