/*
 * Turns the state of a selection into printed output: an output group per step, centred text
 * lines, and blank-padded texts for the step tables. The handle of the open group is kept in the
 * step work area, so opening a step first ends the one before it. Table texts are fixed-width
 * character fields without a terminator, and a test row is built in the shared result row before
 * it is emitted.
 */
#include "selection/selection_output.h"

#include <algorithm>
#include <cstring>

#include "design/description/design_model.h"
#include "frontend/ground/output_group.h"
#include "frontend/ground/output_rows.h"
#include "selection/selection_steps.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "variable_entry.h"

namespace {

// The listed effects start after this many blanks; each name is followed
// by two blanks.
constexpr int32_t kListIndent = 9;
constexpr int32_t kListGap = 2;
// Fits "Step", the longest 32-bit number with its sign and the terminator: 4 + 11 + 1 = 16.
constexpr int32_t kGroupNameSize = 16;

// Compares by character code: below '2' come '0' and '1', but not '2' or '9'.
bool selected(char status, bool equal, char reference) { return equal ? status == reference : status < reference; }

}  // namespace

void close_step_group(FitState* fit) {
  SelectionStepWork* work = fit->selection_step_work;
  if (work == nullptr || work->step_group == nullptr) return;
  check_host_call(complete_host_object(work->step_group));
  // Cleared so that a second close finds nothing to complete.
  work->step_group = nullptr;
}

void open_step_group(FitState* fit, OutputSetup* output, int32_t step, int32_t label_message) {
  close_step_group(fit);
  char name[kGroupNameSize];
  host_format_text(name, kGroupNameSize, "Step%d", step);
  // The work area must be allocated by now; the next close finds the handle there.
  fit->selection_step_work->step_group =
      open_output_group(output, name, host_text_from_message(kCatalogueProcedure, label_message, step));
}

void write_selection_line(OutputSetup* output, int32_t line_option, char justification, TextObject* text) {
  if (text == nullptr) text = host_text_from_literal("", 0);
  write_text_line(output->output_manager, line_option, justification, text);
}

void print_effects_by_status(ProcedureState* state, const char* mode, char status) {
  // Only the first letter of the mode counts, in either case. Any other letter selects no effect
  // and leaves a line of blanks.
  const bool equal = mode[0] == 'E' || mode[0] == 'e';
  const bool less = mode[0] == 'L' || mode[0] == 'l';
  const int32_t n = state->design.model.design->effect_count;
  // First pass: measures the line. Names of 3 and 5 characters give 9 + 5 + 7 = 21, the last gap
  // included. The filling loop must apply the same test, or it would overrun the buffer.
  int64_t length = kListIndent;
  for (int32_t e = 0; e < n; ++e)
    if ((equal || less) && selected(state->fit.effect_status[e], equal, status))
      length += state->design.effect_names[e].length + kListGap;
  auto* text = static_cast<char*>(
      pool_alloc_3006(state->ledger.step_pool, step_allocation_size(static_cast<double>(length), 1)));
  std::memset(text, ' ', static_cast<size_t>(length));
  int64_t at = kListIndent;
  for (int32_t e = 0; e < n; ++e) {
    if (!(equal || less) || !selected(state->fit.effect_status[e], equal, status)) continue;
    const EffectName& name = state->design.effect_names[e];
    std::memcpy(text + at, name.text, static_cast<size_t>(name.length));
    at += name.length + kListGap;
  }
  write_text_line(state->output.output_manager, 1, 'c', host_text_from_literal(text, static_cast<int32_t>(length)));
  pool_free(state->ledger.step_pool, text);
}

void format_effect_text(const EffectName* name, bool joint, char* text, int32_t width) {
  std::memset(text, ' ', static_cast<size_t>(width));
  if (name == nullptr) return;
  int32_t at = 0;
  if (joint) {
    // Limited to the width so that the room left for the name cannot go negative. With width 8, a
    // joint "treatment" becomes "<=treatm".
    at = std::min(width, 2);
    std::memcpy(text, "<=", static_cast<size_t>(at));
  }
  std::memcpy(text + at, name->text, static_cast<size_t>(std::clamp(name->length, 0, width - at)));
}

void format_effect_label(const DesignRoom* design_room, int32_t effect, char* text, int32_t width) {
  std::memset(text, ' ', static_cast<size_t>(width));
  const DesignModel* design = design_room->model.design;
  const ModelEffect& e = design->effects[effect];
  // Only a lone continuous or class variable lends its label; otherwise the blanks set above stay.
  if (e.continuous_count + e.class_count != 1 || e.constructed_count != 0) return;
  const VariableEntry* v = e.continuous_count == 1 ? design->continuous[e.continuous[0]].variable
                                                   : design->classes[e.class_members[0]].variable;
  if (v == nullptr || v->label == nullptr) return;
  std::memcpy(text, v->label, static_cast<size_t>(std::clamp<int32_t>(v->label_length, 0, width)));
}

void emit_effect_test_row(DesignRoom* design, OutputSetup* output, HostObject* table, int32_t effect, bool joint,
                          int32_t df, double chi_square, double p_value) {
  ResultRow* row = output->result_row;
  format_effect_text(&design->effect_names[effect], joint, row->default_text, kResultTextWidth);
  // With no label width the label text is left untouched; a wider one is cut to the row's field.
  if (design->label_width > 0)
    format_effect_label(design, effect, row->label_text, std::min(design->label_width, kResultTextWidth));
  row->df = df;
  row->chi_square = chi_square;
  row->p_value = p_value;
  emit_table_row(table);
}
