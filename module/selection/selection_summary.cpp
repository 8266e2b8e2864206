// The end of a selection's output: the line that says why it stopped and
// the summary table of its steps in order.
#include <algorithm>
#include <cstring>

#include "selection/effect_selection.h"
#include "selection/selection_output.h"
#include "selection/selection_steps.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"

namespace {

constexpr int32_t kStopLine = 2;

// Texts (catalogue 0) and messages (catalogue 405) of the stop reasons.
enum StopText : int32_t {
  kTextAllEffectsIn = 371,
  kTextNoEffectIn = 372,
  kTextOnlyIncludedLeft = 373,
  kTextRemovedReenters = 380,
  kTextNextNotEligible = 388,
};
// The value in parentheses is the one argument that stop_text passes along with the number.
enum StopMessage : int32_t {
  kMessageStopCount = 374,           // (STOP=)
  kMessageNoneEnters = 375,          // (SLENTRY=)
  kMessageNoneLeaves = 376,          // (SLSTAY=)
  kMessageResidualNotSignificant = 378,  // (SLENTRY=)
  kMessageResidualSignificant = 379,     // (SLSTAY=)
  kMessageNoEffectEnters = 381,      // (SLENTRY=)
  kMessageNextNotSignificant = 382,  // (SLENTRY=)
  kMessageLastNotRemovable = 384,    // (SLSTAY=)
  kMessageStepLimit = 386,           // (MAXSTEP=)
  kMessageResidualFailed = 389,
};

// Maps a stop reason to its sentence, quoting the setting that caused the stop. A null result is
// valid: write_selection_line turns it into an empty line.
TextObject* stop_text(StepSettings* settings, FitState* fit, int32_t reason, bool residual_failed) {
  const auto text = [](int32_t number) { return host_text_from_catalogue(kCatalogueLabels, number); };
  // Generic in the value, so that each setting reaches the message call in its own type.
  const auto message = [](int32_t number, auto value) {
    return host_text_from_message(kCatalogueProcedure, number, value);
  };
  switch (reason) {
    case kStopAllEffectsIn: return text(kTextAllEffectsIn);
    case kStopNoEffectIn: return text(kTextNoEffectIn);
    case kStopOnlyIncludedLeft: return text(kTextOnlyIncludedLeft);
    case kStopCountReached: return message(kMessageStopCount, settings->stop_count);
    case kStopNoneEnters:
      // When the residual test governs the stop, the sentence speaks of that test instead of the
      // single effects.
      if (settings->stopres) return message(kMessageResidualNotSignificant, settings->slentry);
      // An empty model gets its own wording, because nothing has entered at all.
      return message(fit->effects_in_model != 0 ? kMessageNoneEnters : kMessageNoEffectEnters, settings->slentry);
    case kStopNoneLeaves:
      if (!settings->stopres) return message(kMessageNoneLeaves, settings->slstay);
      // No sentence about significance can be given when the residual test failed;
      // write_stop_reason has already written a message for that case.
      return residual_failed ? nullptr : message(kMessageResidualSignificant, settings->slstay);
    case kStopRemovedReenters: return text(kTextRemovedReenters);
    case kStopNextNotSignificant: return message(kMessageNextNotSignificant, settings->slentry);
    case kStopLastNotRemovable: return message(kMessageLastNotRemovable, settings->slstay);
    case kStopStepLimit: return message(kMessageStepLimit, settings->maxstep);
    case kStopNextNotEligible: return text(kTextNextNotEligible);
    // Reached by reasons 0 and -1, among others, which have no sentence here.
    default: return nullptr;
  }
}

}  // namespace

void write_stop_reason(StepSettings* settings, FitState* fit, OutputSetup* output, int32_t reason,
                       bool residual_failed) {
  // Comes before the NOPRINT test, so the failure is reported even when printed output is
  // suppressed.
  if (residual_failed) host_write_message(kCatalogueProcedure, kMessageResidualFailed);
  if (settings->noprint) return;
  write_selection_line(output, kStopLine, 'l', stop_text(settings, fit, reason, residual_failed));
}

void print_selection_summary(StepSettings* settings, DesignRoom* design, FitState* fit, OutputSetup* output) {
  // Without a recorded step no table is opened, so an empty summary does not appear.
  if (settings->noprint || fit->selection_steps[0] == nullptr) return;
  // Any selection other than forward or backward takes the stepwise template.
  const char* template_name = settings->selection == kSelectionForward    ? "Quor.Tolma.ForwardSummary"
                              : settings->selection == kSelectionBackward ? "Quor.Tolma.BackwardSummary"
                                                                       : "Quor.Tolma.StepwiseSummary";
  HostObject* table = output->selection_summary_table;
  // The instance has to be open before the rows are emitted; after the loop the rows are ended
  // first and the instance closed last.
  HostObject* instance = open_table_instance(output->output_manager, table, template_name);
  output->current_table = instance;
  // One row buffer serves the whole table, so each pass overwrites its fields before emitting it.
  SelectionSummaryRow* row = output->selection_summary_row;
  // Keeps the name columns at least one character wide and within the row's text field: a name
  // width of 0 becomes 1.
  const int32_t width = std::clamp(design->effect_name_width, 1, kResultTextWidth);
  for (const SelectionStep* step = fit->selection_steps[0]; step != nullptr; step = step->next) {
    row->df = step->df;
    row->step = step->step_number;
    row->number_in_model = step->effects_in_model;
    row->score_chi_square = step->score_chi_square;
    row->wald_chi_square = step->wald_chi_square;
    row->p_value = step->p_value;
    // A record normally names an effect on one side only. The null side is formatted as well,
    // because that blanks out the name left by an earlier row: a removal after an entry must not
    // show the entered effect again.
    format_effect_text(step->entered, step->multiple != 0, output->selection_entered_text, width);
    format_effect_text(step->removed, step->multiple != 0, output->selection_removed_text, width);
    // The label comes from the chosen effect's index, which is set for entries and removals alike,
    // so one call serves both.
    if (design->label_width > 0)
      format_effect_label(design, step->effect, output->row_label_text,
                          std::min(design->label_width, kResultTextWidth));
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, instance);
}
