/*
 * Allocates the step's parse record, hangs it on the step context, registers it with the host and
 * keeps the host's answers to three core requests in it. The context must hold the record before
 * the registration, which is passed that context. The DEBUG option text then sets two switches in
 * the record. No memory for the record ends the step, while a failure in reading DEBUG only leaves
 * the switches at zero.
 */
#include <cstring>
#include <cstdint>

#include "frontend/parse_callbacks.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/pools.h"
#include "host/text_routines.h"

namespace {

// Zero-filled blocks that the pool must give or end the step itself.
constexpr int32_t kRecordAllocationFlags = 12294;
constexpr int32_t kLogModeParse = -2;

constexpr size_t kStackTextBytes = 200;

void read_debug_switches(ParseRecord* record) {
  const char* value = host_get_option_text("DEBUG", nullptr);
  if (value == nullptr) return;
  size_t length = std::strlen(value);
  if (length == 0 || std::strspn(value, " ") == length) return;
  // A copy on the stack, or in the step pool when the text is longer.
  char stack_copy[kStackTextBytes];
  char* copy = stack_copy;
  HostPool* pool = module_globals().host_vector->step_pool;
  // No terminator is copied, so a text of exactly 200 bytes still fits on the stack and one of 201
  // goes to the pool.
  if (length > sizeof stack_copy) {
    if (length > static_cast<size_t>(INT32_MAX)) return;
    copy = static_cast<char*>(pool_alloc(pool, static_cast<int32_t>(length), kRecordAllocationFlags));
    if (copy == nullptr) return;
  }
  std::memcpy(copy, value, length);
  upcase_text(copy, static_cast<int32_t>(length));
  int64_t n = static_cast<int64_t>(length);
  // A match anywhere in the upcased text counts, so "syntax,sem" sets both switches.
  record->debug_syntax = find_text(copy, n, "SYN", 3) >= 0 ? 1 : 0;
  record->debug_semantics = find_text(copy, n, "SEM", 3) >= 0 ? 1 : 0;
  if (copy != stack_copy) pool_free(pool, copy);
}

}  // namespace

void prepare_parse_record() {
  auto* record = static_cast<ParseRecord*>(
      pool_alloc(module_globals().host_vector->step_pool, sizeof(ParseRecord), kRecordAllocationFlags));
  if (record == nullptr) end_step_without_memory("the parse record");
  StepContext* step = current_step_context();
  step->parse_record = record;
  void* program = current_program_context();
  check_host_call(host_register_parse_record(program, step));
  check_host_call(host_core_request_118(program, reinterpret_cast<int64_t>(record->core_area_118)));
  record->core_answer_119 = host_core_request_119(0);
  record->core_answer_116 = host_core_request_116(0);
  record->core_answer_117 = host_core_request_117(0);
  host_set_log_mode(0, kLogModeParse);
  read_debug_switches(record);
}
