#include "design/levels/observation_source.h"

#include "data_set.h"
#include "design/levels/design_context.h"
#include "design/levels/keyed_design_values.h"
#include "host/host_entries.h"

namespace {

DataSetHandle* input_handle(const DesignContext* context) {
  return context->input != nullptr ? context->input->handle : nullptr;
}

// A failed read ends the pass as a failure that the pass's caller sees
// (read_failed); it is never the end of the data, and the last observation
// is never taken again.
// Out of line: the passes read through the default closures once per
// observation, and a failure is rare.
[[gnu::noinline, gnu::cold]] int32_t end_pass_after_failed_read(DesignContext* context, ReadRequest* request,
                                                                HostStatus status) {
  // The report is the message; its own answer says nothing more.
  static_cast<void>(host_report_handle_status(request, status, 1));
  context->read_failed = 1;
  if (request->handle != nullptr) request->handle->current_record = nullptr;
  return 0;
}

// 1 when the host refused to restart the input (the status, when it is a
// failure, is reported: the pass that gives up says no more), else 0.
int32_t refused_restart(HostStatus status) {
  if (status < 0) host_report_status(0, status);
  return status != 0 ? 1 : 0;
}

}  // namespace

int32_t fetch_next_observation(DesignContext* context, void*, void*) {
  DataSetHandle* handle = input_handle(context);
  if (handle == nullptr) return 0;
  ReadRequest request{};
  request.handle = handle;
  if ((handle->flags & kHandleReadThroughHost) != 0) {
    const HostStatus status = host_read_observation(&request);
    if (status < 0) return end_pass_after_failed_read(context, &request, status);
    return handle->observation_available != 0 ? 1 : 0;
  }
  request.operation = kReadNext;
  request.flags = kReadCountThis;
  HostStatus status = handle->routines->read_next(&request);
  handle->status = status;
  if (status != 0) return end_pass_after_failed_read(context, &request, status);
  if ((handle->flags & kHandleAtEndOrFailed) != 0) {
    handle->current_record = nullptr;
    return 0;
  }
  if ((request.flags & kReadCountThis) != 0) ++handle->observation_count;
  handle->current_record = request.record;
  return handle->current_record != nullptr ? 1 : 0;
}

int32_t fetch_next_observation_alt(DesignContext* context, void* word1, void* word2) {
  ReadRequest request{};
  request.handle = input_handle(context);
  request.operation = kReadNext;
  // 0: an observation was read; positive: the end of the data.
  const HostStatus status = host_data_set_request_12(&request, request.handle, reinterpret_cast<int64_t>(word1),
                                                     reinterpret_cast<int64_t>(word2));
  if (status < 0) return end_pass_after_failed_read(context, &request, status);
  return status == 0 ? 1 : 0;
}

int32_t rewind_observation_input(DesignContext* context, void* word1, void* word2) {
  context->read_failed = 0;
  const HostStatus status = host_set_read_mode(input_handle(context), kReadModeRestartGroup,
                                               reinterpret_cast<int64_t>(word1), reinterpret_cast<int64_t>(word2));
  return refused_restart(status);
}

int32_t rewind_observation_input_alt(DesignContext* context, void* word1, void* word2) {
  context->read_failed = 0;
  ReadRequest request{};
  request.handle = input_handle(context);
  request.operation = kReadRestart;
  const HostStatus status = host_data_set_request_18(&request, request.handle, reinterpret_cast<int64_t>(word1),
                                                     reinterpret_cast<int64_t>(word2));
  return refused_restart(status);
}

void install_default_closures(DesignContext* context) {
  const bool alternative = context->design != nullptr && (context->design->flags & kDesignAlternativeInput) != 0;
  if (context->rewind == nullptr)
    wrap_closure(reinterpret_cast<void*>(alternative ? &rewind_observation_input_alt : &rewind_observation_input),
                 &context->rewind);
  if (context->next_observation == nullptr)
    wrap_closure(reinterpret_cast<void*>(alternative ? &fetch_next_observation_alt : &fetch_next_observation),
                 &context->next_observation);
  if (context->set_values == nullptr)
    wrap_closure(reinterpret_cast<void*>(&set_keyed_design_values), &context->set_values);
}

void link_response_levels(DesignContext* context) {
  const DesignModel* design = context->design;
  for (int32_t j = 0; j < context->response_count; ++j) {
    context->response_level_slots[j] = nullptr;
    const VariableEntry* response = context->responses[j].variable;
    if (response == nullptr) continue;
    for (int32_t i = 0; i < design->class_count; ++i) {
      const VariableEntry* v = design->classes[i].variable;
      if (v != nullptr && v->number == response->number) {
        context->response_level_slots[j] = &context->levels[i];
        break;
      }
    }
  }
}
