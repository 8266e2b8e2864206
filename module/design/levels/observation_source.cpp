#include "design/levels/observation_source.h"

#include "data_set.h"
#include "design/levels/design_context.h"
#include "design/levels/keyed_design_values.h"
#include "host/host_entries.h"

namespace {

DataSetHandle* input_handle(const DesignContext* context) {
  return context->input != nullptr ? context->input->handle : nullptr;
}

}  // namespace

int32_t fetch_next_observation(DesignContext* context, void*, void*) {
  DataSetHandle* handle = input_handle(context);
  if (handle == nullptr) return 0;
  ReadRequest request{};
  request.handle = handle;
  if ((handle->flags & kHandleReadThroughHost) != 0) {
    host_read_observation(&request);
    return handle->observation_available != 0 ? 1 : 0;
  }
  request.operation = kReadNext;
  request.flags = kReadCountThis;
  HostStatus status = handle->routines->read_next(&request);
  handle->status = status;
  if (status != 0 || (handle->flags & kHandleAtEndOrFailed) != 0) {
    if (status != 0) {
      // A failed read ends the pass; it never repeats the last observation.
      host_report_handle_status(&request, status, 1);
      context->read_failed = 1;
    }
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
  HostStatus status = host_data_set_request_12(&request, request.handle, reinterpret_cast<int64_t>(word1),
                                               reinterpret_cast<int64_t>(word2));
  return status == 0 ? 1 : 0;
}

int32_t rewind_observation_input(DesignContext* context, void* word1, void* word2) {
  context->read_failed = 0;
  HostStatus status = host_set_read_mode(input_handle(context), kReadModeRestartGroup,
                                         reinterpret_cast<int64_t>(word1), reinterpret_cast<int64_t>(word2));
  return status != 0 ? 1 : 0;
}

int32_t rewind_observation_input_alt(DesignContext* context, void* word1, void* word2) {
  context->read_failed = 0;
  ReadRequest request{};
  request.handle = input_handle(context);
  request.operation = kReadRestart;
  host_data_set_request_18(&request, request.handle, reinterpret_cast<int64_t>(word1),
                           reinterpret_cast<int64_t>(word2));
  return 0;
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
