/*
 * Feeds a level pass from a design context: the installed closures recover the context from the
 * pass's owner and forward the rewind, next, fetch and hook calls to the context's own closures.
 * read_pass_through_context has to run first, because it puts the context in owner, and a rewind
 * has to precede the fetches, because it settles whether they deliver formatted or raw CLASS
 * values.
 */
#include "design/levels/level_pass_input.h"

#include "design/levels/design_context.h"
#include "design/levels/level_pass.h"

namespace {
DesignContext* pass_context(LevelizationPass* pass) { return static_cast<DesignContext*>(pass->owner); }
}  // namespace

int32_t rewind_level_input(LevelizationPass* pass, DesignModel* design) {
  DesignContext* context = pass_context(pass);
  // Set before the restart and consulted again at each fetch: nonzero leads to kFormattedClass, 0
  // to kRawClass.
  context->read_formatted = pass->single_thread;
  return context_rewind(context, design, context);
}

int32_t next_level_observation(LevelizationPass* pass, DesignModel* design) {
  DesignContext* context = pass_context(pass);
  return context_next_observation(context, design, context);
}

LevelValueRequest choose_level_value_request(const DesignContext* context, const DesignModel* design) {
  if (design->class_count == 0)
    return design->freq != nullptr ? LevelValueRequest::kContinuousAndFrequency : LevelValueRequest::kContinuous;
  return context->read_formatted != 0 ? LevelValueRequest::kFormattedClass : LevelValueRequest::kRawClass;
}

int32_t send_level_values(LevelizationPass* pass, DesignModel* design) {
  DesignContext* context = pass_context(pass);
  return request_level_values(context_set_values(context), context, pass, design,
                              choose_level_value_request(context, design));
}

int32_t call_observation_hook(LevelizationPass* pass) {
  DesignContext* context = pass_context(pass);
  return reinterpret_cast<ObservationHookFn>(context->observation_hook)(pass->include, context->design->hook_datum,
                                                                        context);
}

void read_pass_through_context(LevelizationPass* pass, DesignContext* context) {
  pass->owner = context;
  pass->context = context;
  wrap_closure(reinterpret_cast<void*>(&rewind_level_input), &pass->rewind);
  wrap_closure(reinterpret_cast<void*>(&next_level_observation), &pass->next_observation);
  wrap_closure(reinterpret_cast<void*>(&send_level_values), &pass->fetch);
  // A context without a hook leaves pass->hook as it was, so no closure is installed that would
  // call through a null pointer.
  if (context->observation_hook != nullptr)
    wrap_closure(reinterpret_cast<void*>(&call_observation_hook), &pass->hook);
}
