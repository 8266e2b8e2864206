// Sorting through the host: the module routines a sort needs are wrapped as
// host callbacks for the sort's duration and released when it returns.
#include "host/host_sort.h"

#include <cstddef>

#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/status_check.h"

namespace {

// The procedure context of the calling thread: the word behind the
// thread-context slot when it is set, else the first word of the host's
// procedure context; the value 1 stands for that record itself.
ProcedureContext* current_procedure_context() {
  HostVector* vector = module_globals().host_vector;
  intptr_t word = 0;
  if (vector->thread_context_slot != nullptr) word = reinterpret_cast<intptr_t>(*vector->thread_context_slot);
  if (word == 0) word = vector->procedure_context->selector;
  return word == 1 ? vector->procedure_context : reinterpret_cast<ProcedureContext*>(word);
}

void* wrap_as_callback(void* routine) {
  void* wrapped = nullptr;
  check_host_call(host_wrap_callback(routine, &wrapped, current_procedure_context()->program_context,
                                module_globals().module_data));
  return wrapped;
}

SortRequest* request_of(void* request_tail) {
  return reinterpret_cast<SortRequest*>(static_cast<char*>(request_tail) - offsetof(SortRequest, source));
}

}  // namespace

HostStatus run_host_sort(SortRequest* request) {
  request->wrapped[0] = request->record_routine_a;
  void* trampoline = wrap_as_callback(reinterpret_cast<void*>(&sort_callback_trampoline));
  request->wrapped_trampoline = trampoline;
  void* routine_b = nullptr;
  if (request->record_routine_b != nullptr) {
    routine_b = wrap_as_callback(request->record_routine_b);
    request->wrapped_routine_b = routine_b;
  }

  const HostStatus status = host_run_sort(request);

  // Until the host calls the trampoline, the first word carries the
  // caller's routine itself, which is no wrapped callback: a sort that ended
  // before that call leaves nothing there to release.
  if (request->wrapped[0] == request->record_routine_a) request->wrapped[0] = nullptr;
  for (int i = 7; i >= 0; --i) {
    if (request->wrapped[i] != nullptr) {
      check_host_call(host_release_callback(request->wrapped[i]));
      request->wrapped[i] = nullptr;
    }
  }
  if (routine_b != nullptr) check_host_call(host_release_callback(routine_b));
  if (trampoline != nullptr) check_host_call(host_release_callback(trampoline));
  return status;
}

// The host calls this once, first, in every sort: it runs the caller's
// first record routine and wraps the default routines for the rest of the
// sort.
HostStatus sort_callback_trampoline(void* request_tail, int64_t a, int64_t b, int64_t c) {
  SortRequest* request = request_of(request_tail);
  auto routine = reinterpret_cast<SortRecordFn>(request->wrapped[0]);
  request->wrapped[0] = nullptr;
  const HostStatus result = routine(request_tail, a, b, c);
  for (int i = 0; i < 8; ++i) {
    if (request->hooks[i] != nullptr) request->wrapped[i] = wrap_as_callback(request->hooks[i]);
  }
  return result;
}

SortRequest default_sort_request(SortSource* source, const SortKey* keys, int64_t key_count) {
  SortRequest request{};
  request.record_routine_a = reinterpret_cast<void*>(&host_sort_file_hook_a);
  request.record_routine_b = reinterpret_cast<void*>(&host_sort_file_hook_b);
  request.hooks[0] = reinterpret_cast<void*>(&host_sort_file_hook_c);
  request.hooks[1] = reinterpret_cast<void*>(&host_sort_file_hook_d);
  request.hooks[2] = reinterpret_cast<void*>(&host_sort_file_hook_e);
  request.source = source;
  request.key_count = key_count;
  request.keys = keys;
  return request;
}

HostStatus sort_utility_file(UtilityHandle input, UtilityHandle output, int32_t record_length, int64_t count,
                             const SortKey* keys, int64_t key_count, void* buffer) {
  SortSource source{input, record_length, count, buffer};
  SortRequest request = default_sort_request(&source, keys, key_count);
  request.output = output;
  return run_host_sort(&request);
}
