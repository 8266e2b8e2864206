/*
 * Manages closure slots, each null or holding one wrapped host callback, and warns of level texts
 * that will be cut.
 */
#include "design/levels/design_context.h"

#include "design/design_messages.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/status_check.h"

void wrap_closure(void* routine, void** slot) {
  release_closure(slot);
  check_host_call(host_wrap_callback(routine, slot, current_program_context(), module_globals().module_data));
}

// Leaves the slot null, so a second release does nothing.
void release_closure(void** slot) {
  if (*slot != nullptr) check_host_call(host_release_callback(*slot));
  *slot = nullptr;
}

void warn_narrow_level_width(ClassVariable& c, int32_t format_width) {
  // Level width 8 against format width 12 warns; 12 against 12 returns with the flag still clear.
  if (c.width_warned != 0 || c.level_width >= format_width) return;
  const VariableEntry* v = c.variable;
  // Both parts must be nonzero, or the default pair is used.
  const bool own = c.width_message_catalogue != 0 && c.width_message_number != 0;
  host_write_message(own ? c.width_message_catalogue : kCatalogueDesignData,
                     own ? c.width_message_number : kMsgLevelWidthTooSmall, static_cast<int32_t>(v->name_length),
                     v->name, c.level_width);
  c.width_warned = 1;
}
