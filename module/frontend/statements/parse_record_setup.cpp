/*
 * Sets up the record that the step and the host's parser share: it is allocated from the step
 * pool, hung on the step context, announced to the host, and then filled with the host's answers
 * to three core requests and with the debug switches.
 */
#include <cstdint>

#include "frontend/statements/parse_callbacks.h"
#include "host/debug_option.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/pools.h"

namespace {

// Zero-filled blocks that the pool must give or end the step itself.
constexpr int32_t kRecordAllocationFlags = 12294;
constexpr int32_t kLogModeParse = -2;

void read_debug_switches(ParseRecord* record) {
  record->debug_syntax = debug_option_holds("SYN") ? 1 : 0;
  record->debug_semantics = debug_option_holds("SEM") ? 1 : 0;
}

}  // namespace

void prepare_parse_record() {
  auto* record = static_cast<ParseRecord*>(
      pool_alloc(module_globals().host_vector->step_pool, sizeof(ParseRecord), kRecordAllocationFlags));
  if (record == nullptr) end_step_without_memory("the parse record");
  StepContext* step = current_step_context();
  step->parse_record = record;
  void* program = current_program_context();
  // The host is handed the step context and not the record itself, so the record is stored in the
  // context first.
  check_host_call(host_register_parse_record(program, step));
  check_host_call(host_core_request_118(program, reinterpret_cast<int64_t>(record->core_area_118)));
  record->core_answer_119 = host_core_request_119(0);
  record->core_answer_116 = host_core_request_116(0);
  record->core_answer_117 = host_core_request_117(0);
  host_set_log_mode(0, kLogModeParse);
  read_debug_switches(record);
}
