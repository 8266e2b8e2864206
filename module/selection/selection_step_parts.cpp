/*
 * Keeps the bookkeeping that the entry and removal steps share: effect and parameter statuses,
 * sweep marks, the step counter and the linked list of step records. Step 0 sets the counter to 1,
 * and each appended record takes the current number before raising it. A record is a snapshot of
 * the fit state, so statuses and the effect count must be brought up to date before it is
 * appended.
 */
#include "selection/selection_step_parts.h"

#include <cstring>

#include "design/description/design_model.h"
#include "selection/selection_output.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "missing_values.h"

namespace {

constexpr int32_t kStepRecordFlags = 0x3000;
constexpr int32_t kCentredLine = 1;

// With 2 included and 4 starting effects, this prints the '0' effects and then the '0' and '1'
// effects together. When the start count does not exceed the include count, a single sentence
// replaces the second list.
void report_starting_model(ProcedureState* state) {
  if (state->settings.include_count > 0) {
    write_selection_line(&state->output, kCentredLine, 'c',
                         host_text_from_catalogue(kCatalogueLabels, kTextIncludedEffects));
    print_effects_by_status(state, "LESS", '1');
  }
  if (state->settings.start_count == 0) return;
  if (state->settings.start_count > state->settings.include_count) {
    write_selection_line(&state->output, kCentredLine, 'c',
                         host_text_from_catalogue(kCatalogueLabels, kTextStartModel));
    print_effects_by_status(state, "LESS", '2');
  } else {
    write_selection_line(&state->output, kCentredLine, 'c',
                         host_text_from_catalogue(kCatalogueLabels, kTextStartModelIsIncluded));
  }
}

}  // namespace

void sweep_selection_pivot(StepSettings* settings, PreparedData* data, FitState* fit, double* matrix, int32_t j) {
  const SelectionStepWork* work = fit->selection_step_work;
  const double tolerance = work->pivot_reference[j] * settings->singular;
  const int32_t result = host_sweep_pivot(matrix, j, data->param_count + 1, selection_sweep_marks(data, fit),
                                          fit->host_sweep_work, tolerance);
  // Only a negative result goes to the status check; the others return to the caller without
  // notice.
  if (result < 0) check_status(result);
}

void clear_selection_marks(PreparedData* data, FitState* fit) {
  // The extra mark belongs to the border of the matrix, whose order is p + 1.
  std::memset(selection_sweep_marks(data, fit), '0', static_cast<size_t>(data->param_count) + 1);
}

bool run_step_zero(ProcedureState* state) {
  if (selection_printing(&state->settings)) open_step_group(&state->fit, &state->output, 0, kMessageStepLabel);
  // Set under NOPRINT too, since the step records take their numbers from it.
  state->fit.step_count = 1;
  if (state->settings.include_count == 0 && state->settings.start_count == 0) return false;
  if (selection_printing(&state->settings)) report_starting_model(state);
  return true;
}

void set_effect_status(DesignRoom* design, FitState* fit, int32_t effect, char status) {
  fit->effect_status[effect] = status;
  const ModelEffect& e = design->model.design->effects[effect];
  // Columns know no status above '2': an effect marked '9' keeps that mark itself, but its columns
  // get '2' and count as out of the model.
  std::memset(fit->param_status + e.first_column, status < '2' ? status : '2', static_cast<size_t>(e.column_count));
}

int32_t count_params_in_model(const PreparedData* data, const FitState* fit) {
  int32_t count = 0;
  for (int32_t j = 0; j < data->param_count; ++j) count += fit->param_status[j] < '2';
  return count;
}

SelectionStep* allocate_selection_step(StepLedger* ledger) {
  auto* step = static_cast<SelectionStep*>(pool_alloc(ledger->group_pool, sizeof(SelectionStep), kStepRecordFlags));
  // Zeroing leaves the links, both effect names and the bitmap null, so callers set only what
  // applies.
  std::memset(step, 0, sizeof(SelectionStep));
  return step;
}

SelectionStep* append_selection_step(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FitState* fit,
                                     int32_t effect, bool entry, bool multiple, int32_t df) {
  SelectionStep* step = allocate_selection_step(ledger);
  const double not_applicable = make_missing_value(kMissingUnderscore);
  step->multiple = multiple ? 1 : 0;
  step->effect = effect;
  step->df = df;
  (entry ? step->entered : step->removed) = &design->effect_names[effect];
  step->step_number = fit->step_count;
  step->effects_in_model = fit->effects_in_model;
  // All three start as missing; a test result has to be stored through the returned pointer.
  step->score_chi_square = step->wald_chi_square = step->p_value = not_applicable;
  const int32_t bytes = fit->model_bitmap_bytes;
  // Under other selections, or with no bitmap bytes, the pointer stays null.
  if (settings->selection == kSelectionStepwise && bytes > 0) {
    step->model_bitmap = static_cast<uint8_t*>(pool_alloc_3004(ledger->group_pool, bytes));
    std::memset(step->model_bitmap, 0, static_cast<size_t>(bytes));
    // Effect 0 is the highest bit of byte 0; effect 10 sets 0x80 >> 2 = 0x20 in byte 1.
    for (int32_t e = 0; e < design->model.design->effect_count; ++e)
      if (fit->effect_status[e] < '2') step->model_bitmap[e / 8] |= static_cast<uint8_t>(0x80u >> (e % 8));
  }
  // References, so the assignments below change the list ends held in the fit. On an empty list
  // the tail is null and the record becomes both head and tail.
  SelectionStep*& head = fit->selection_steps[0];
  SelectionStep*& tail = fit->selection_steps[1];
  step->previous = tail;
  if (tail != nullptr) tail->next = step;
  else head = step;
  tail = step;
  ++fit->step_count;
  return step;
}
