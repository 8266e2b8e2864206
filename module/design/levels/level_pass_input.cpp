#include "design/levels/level_pass_input.h"

#include "design/levels/design_context.h"
#include "design/levels/level_pass.h"

namespace {
DesignContext* pass_context(LevelizationPass* pass) { return static_cast<DesignContext*>(pass->owner); }
}  // namespace

int32_t rewind_level_input(LevelizationPass* pass, DesignModel* design) {
  DesignContext* context = pass_context(pass);
  context->read_formatted = pass->single_thread;
  return context_rewind(context, design, context);
}

int32_t next_level_observation(LevelizationPass* pass, DesignModel* design) {
  DesignContext* context = pass_context(pass);
  return context_next_observation(context, design, context);
}

int32_t send_level_values(LevelizationPass* pass, DesignModel* design) {
  DesignContext* context = pass_context(pass);
  ContextSetValuesFn set_values = context_set_values(context);
  // The continuous values are read where the setter holds them, and the
  // FREQ value comes in the same call, so that the observation is copied
  // once. A pass asks only for the values its design has: without CLASS
  // variables no CLASS values, without FREQ no frequency.
  const double** observed = &pass->observed;
  if (design->class_count == 0)
    return design->freq != nullptr ? set_values(context, "vf", observed, &design->current_freq)
                                   : set_values(context, "v", observed);
  double* frequency = design->freq != nullptr ? &design->current_freq : nullptr;
  return context->read_formatted != 0
             ? set_values(context, "vcubf", observed, pass->formatted, pass->raw_numbers, pass->raw_texts, frequency)
             : set_values(context, "vubf", observed, pass->raw_numbers, pass->raw_texts, frequency);
}

int32_t call_observation_hook(LevelizationPass* pass) {
  DesignContext* context = pass_context(pass);
  return reinterpret_cast<ObservationHookFn>(context->observation_hook)(pass->include, context->design->hook_datum,
                                                                        context);
}

void read_pass_through_context(LevelizationPass* pass, DesignContext* context) {
  pass->owner = context;
  wrap_closure(reinterpret_cast<void*>(&rewind_level_input), &pass->rewind);
  wrap_closure(reinterpret_cast<void*>(&next_level_observation), &pass->next_observation);
  wrap_closure(reinterpret_cast<void*>(&send_level_values), &pass->fetch);
  if (context->observation_hook != nullptr)
    wrap_closure(reinterpret_cast<void*>(&call_observation_hook), &pass->hook);
}
