/*
 * Turns host options and named switches into plain integers for the callers. Nothing is cached, so
 * a changed setting shows at the next call. A failed option read ends the step here, while a
 * failed switch read goes to check_host_call unless the switch is merely unset.
 */
#include "host/thread_options.h"

#include <algorithm>

#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/step_records.h"
#include "missing_values.h"

namespace {

constexpr char kGeneralSwitch[] = "_testthread";
// Leaves out the terminating null, giving 11.
constexpr int32_t kGeneralSwitchLength = sizeof kGeneralSwitch - 1;
// Switches are read as numbers.
constexpr int32_t kNumericSwitch = 78;
// Component names are short; a longer one is read cut to this.
constexpr int32_t kLongestComponent = 32;

double read_option(const char* name, int32_t length, const char* failure) {
  double value = 0;
  if (host_get_numeric_option(name, length, 0, 0, 0, &value, 0, 0) < 0) {
    host_internal_error(failure);
    host_end_step(kCodeSetupFailure, 0);
  }
  return value;
}

// 1 on, 0 off, -1 not set.
int32_t read_switch(void* symbols, const char* name, int32_t length) {
  double value = 0;
  const HostStatus status = host_read_switch(symbols, name, length, &value, kNumericSwitch, 0);
  if (status == kStatusSwitchNotSet) return -1;
  check_host_call(status);
  // Must come before the comparison with 0, which would take a missing value for on.
  if (is_missing(value)) return -1;
  return value != 0 ? 1 : 0;
}

}  // namespace

void read_thread_options(uint8_t* threads_on, int32_t* cpu_count) {
  *threads_on = read_option("THREADS", 7, "problem with global threads option") != 0 ? 1 : 0;
  *cpu_count = static_cast<int32_t>(read_option("CPUCOUNT", 8, "problem with global cpucount option"));
}

int32_t read_test_switch(const char* name, int32_t width) {
  void* symbols = host_parser_request_277(current_program_context(), 0);
  const int32_t general = read_switch(symbols, kGeneralSwitch, kGeneralSwitchLength);
  if (width <= 0) return general;
  // Room for the 11-character prefix, 32 name characters and the null: 44 bytes.
  char component[kGeneralSwitchLength + kLongestComponent + 1] = {};
  const int32_t length =
      host_format_text(component, sizeof component, "_testthread%*s", std::min(width, kLongestComponent), name);
  // Nothing was added after the prefix, so there is no component switch to read.
  if (length <= kGeneralSwitchLength) return general;
  // Unset is -1, so any set switch outranks it: general -1 with component 0 gives 0.
  return std::max(general, read_switch(symbols, component, length));
}
