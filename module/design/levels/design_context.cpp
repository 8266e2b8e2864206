#include "design/levels/design_context.h"

#include "host/host_entries.h"

void wrap_closure(void* routine, void** slot) {
  release_closure(slot);
  ModuleGlobals& g = module_globals();
  host_wrap_callback(routine, slot, g.host_vector->procedure_context->program_context, g.module_data);
}

void release_closure(void** slot) {
  if (*slot != nullptr) host_release_callback(*slot);
  *slot = nullptr;
}

void normalize_weight_count(DesignContext* context) {
  if (context->weights == nullptr)
    context->weight_count = 0;
  else if (context->weight_count == 0)
    context->weight_count = 1;
}
