// The backward step: the Wald chi-square of every effect in the model from
// the estimates and covariance of the last fit; effects left without an
// estimable column go first, then the least significant removable effect
// leaves when it does not pass SLSTAY= (under STOPRES without a test: the
// driver judges the removal by the residual chi-square of the refit).
#include <algorithm>
#include <cstring>

#include "design/description/design_model.h"
#include "likelihood/derivative_block.h"
#include "selection/selection_output.h"
#include "selection/selection_step_parts.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"
#include "inference/effect_tests.h"

namespace {

// A later effect replaces the current choice only when its p-value is larger by more than this
// margin, so rounding noise cannot decide a tie and the earlier effect stays.
constexpr double kRankingMargin = 1e-12;
constexpr int32_t kCentredLine = 1;
constexpr int32_t kStepLine = 2;

// An effect of -2 means that no candidate was met. The starting p-value of -1 lies below any real
// p-value, so the first candidate with a test is taken whatever its significance.
struct Removal {
  int32_t effect = -2;
  bool joint = false;
  EffectWaldTest test{};
  double p_value = -1.0;
};

// Statuses '0' and '1' are in the model, '2' and the passing mark '9' are out. Only '1' may be
// chosen by significance; '0' stays through that choice.
bool in_model(const FitState* fit, int32_t effect) { return fit->effect_status[effect] < '2'; }

void mark_columns(DesignRoom* design, FitState* fit, int32_t effect, uint8_t mark) {
  const ModelEffect& e = design->model.design->effects[effect];
  std::memset(fit->selection_step_work->column_mask + e.first_column, mark, static_cast<size_t>(e.column_count));
}

void clear_mask(PreparedData* data, FitState* fit) {
  std::memset(fit->selection_step_work->column_mask, 0, static_cast<size_t>(data->param_count));
}

// Wald test of the masked columns from the packed covariance of the last
// fit bordered by the estimates; only pivots swept in that fit count.
EffectWaldTest compute_removal_wald(ProcedureState* state) {
  const int32_t p = state->data.param_count;
  SelectionStepWork* work = state->fit.selection_step_work;
  double* trial = work->trial_matrix;
  const double* covariance = state->fit.newton_work_block;
  // The sweep overwrites its matrix, so each test works on a fresh copy and the covariance of the
  // fit stays intact for the next effect. The estimates form the bordering row p and the corner
  // starts at zero, where the quadratic form builds up.
  std::copy(covariance, covariance + packed_triangle_count(p), trial);
  std::copy(state->fit.beta, state->fit.beta + p, trial + score_row_offset(p));
  trial[corner_offset(p)] = 0.0;
  int32_t count = 0;
  for (int32_t j = 0; j < p; ++j) {
    // A column the fit did not sweep has no variance to test. An effect whose columns are all like
    // this passes no pivot and gets the zero degrees of freedom that remove_unestimable_effects
    // looks for.
    if (work->column_mask[j] == 0 || state->fit.sweep_status[j] != '1') continue;
    work->wald_pivots[count] = j;
    // The tolerance is relative to the column's own variance, read from the untouched covariance:
    // with a variance of 4 and a singular setting of 1e-8, the pivot is held against 4e-8.
    work->wald_tolerances[count++] = covariance[packed_diagonal_index(j)] * state->settings.singular;
  }
  const WaldResult wald = sweep_wald_statistic(trial, p + 1, work->wald_pivots, work->wald_tolerances, count,
                                               selection_sweep_marks(&state->data, &state->fit));
  return {static_cast<int32_t>(wald.df), wald.chi_square, wald.p_value};
}

void compute_effect_tests(ProcedureState* state) {
  SelectionStepWork* work = state->fit.selection_step_work;
  clear_mask(&state->data, &state->fit);
  for (int32_t e = 0; e < work->effect_count; ++e) {
    if (!in_model(&state->fit, e)) {
      // Clearing the slot keeps a result of an earlier step from surviving. It also leaves zero
      // degrees of freedom, so readers must check in_model before they take that as a sign of an
      // unestimable effect.
      work->effect_wald[e] = {};
      continue;
    }
    mark_columns(&state->design, &state->fit, e, 1);
    work->effect_wald[e] = compute_removal_wald(state);
    mark_columns(&state->design, &state->fit, e, 0);
  }
}

// An effect some other effect in the model contains (second list).
bool held_by_container(const DesignRoom* design, const FitState* fit, int32_t effect) {
  // The containment array holds two runs of effect_count lists: entry e lists what e contains,
  // entry effect_count + e lists what contains e.
  const EffectList& containing = fit->containment[design->model.design->effect_count + effect];
  for (int32_t k = 0; k < containing.count; ++k)
    if (in_model(fit, containing.effects[k])) return true;
  return false;
}

// Effects without an estimable column leave first, one step each.
// Returns true when that emptied the model.
bool remove_unestimable_effects(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FitState* fit,
                                OutputSetup* output) {
  const SelectionStepWork* work = fit->selection_step_work;
  // Passes repeat until one removes nothing, because a removal can release an effect already
  // passed over. If A and A*B both have no degrees of freedom and hierarchy is on, the first pass
  // skips A and drops A*B, and the second drops A.
  for (bool removed = true; removed;) {
    removed = false;
    for (int32_t e = 0; e < work->effect_count; ++e) {
      if (!in_model(fit, e) || work->effect_wald[e].df != 0) continue;
      if (settings->hierarchy != 0 && held_by_container(design, fit, e)) continue;
      set_effect_status(design, fit, e, '2');
      --fit->effects_in_model;
      removed = true;
      if (selection_printing(settings)) {
        const EffectName& name = design->effect_names[e];
        write_selection_line(output, kCentredLine, 'c',
                             host_text_from_message(kCatalogueProcedure, kMessageZeroDfRemoval, fit->step_count,
                                                    name.length, name.text));
      }
      SelectionStep* step = append_selection_step(ledger, settings, design, fit, e, false, false, 0);
      step->model_bitmap = nullptr;
      // Stopping at once lets the caller report an emptied model before it opens a table or ranks
      // candidates.
      if (fit->effects_in_model == 0) return true;
    }
  }
  return false;
}

void emit_removal_row(DesignRoom* design, OutputSetup* output, int32_t e, bool joint, const EffectWaldTest& test) {
  emit_effect_test_row(design, output, output->effects_to_remove_table, e, joint, test.df, test.chi_square,
                       test.p_value);
}

void consider(Removal* best, int32_t e, bool joint, const EffectWaldTest& test, bool always) {
  // With always set, each candidate overwrites the one before, so the last one considered wins
  // regardless of its p-value. Otherwise 0.31 replaces 0.30, but 0.30 plus 5e-13 does not.
  if (always || test.p_value - best->p_value > kRankingMargin) {
    best->effect = e;
    best->joint = joint;
    best->test = test;
    best->p_value = test.p_value;
  }
}

// The joint removal of e with the effects it contains that no other
// effect of the model contains: the columns marked, or 0 when there is no
// such joint test.
int32_t mark_joint_removal(DesignRoom* design, FitState* fit, int32_t e) {
  // The caller has already marked the columns of e; this adds those of the contained effects. A
  // return of 0 can leave some of them marked, so the mask must be cleared before its next use, as
  // choose_removal does for each effect.
  const int32_t n = design->model.design->effect_count;
  const EffectList& contained = fit->containment[e];
  int32_t joined = 0;
  for (int32_t i = 0; i < contained.count; ++i) {
    const int32_t c = contained.effects[i];
    if (fit->effect_status[c] == '0') continue;
    for (int32_t k = 0; k < n; ++k) {
      if (k == e || !in_model(fit, k)) continue;
      const EffectList& of_k = fit->containment[k];
      // An effect k that e itself contains is no obstacle, since it is not an outside holder of c.
      // For e = A*B*C, the effect A*B does not block the joint removal of A.
      if (std::find(contained.effects, contained.effects + contained.count, k) != contained.effects + contained.count)
        continue;
      // One outside holder cancels the whole joint test: with A*C in the model, A*B cannot take A
      // along, and B is not tried alone with it.
      if (std::find(of_k.effects, of_k.effects + of_k.count, c) != of_k.effects + of_k.count) return 0;
    }
    if (fit->effect_status[c] == '1') {
      mark_columns(design, fit, c, 1);
      ++joined;
    }
  }
  return joined;
}

Removal choose_removal(ProcedureState* state, int32_t hierarchy, bool rows) {
  const SelectionStepWork* work = state->fit.selection_step_work;
  Removal best;
  for (int32_t e = 0; e < work->effect_count; ++e) {
    if (state->fit.effect_status[e] != '1') continue;
    clear_mask(&state->data, &state->fit);
    // An effect held by a container gets neither a test row nor a chance to leave while that
    // container is in the model.
    if (hierarchy >= 1 && held_by_container(&state->design, &state->fit, e)) continue;
    // Up to level 2 only single removals exist, and the tests from compute_effect_tests serve as
    // they are. Higher levels build their tests here because the mask must grow from e alone to e
    // with its contained effects.
    if (hierarchy <= 2) {
      const EffectWaldTest& test = work->effect_wald[e];
      consider(&best, e, false, test, state->settings.sequential != 0);
      if (rows) emit_removal_row(&state->design, &state->output, e, false, test);
      continue;
    }
    mark_columns(&state->design, &state->fit, e, 1);
    const EffectWaldTest single = compute_removal_wald(state);
    consider(&best, e, false, single, false);
    if (rows) emit_removal_row(&state->design, &state->output, e, false, single);
    const int32_t joined = mark_joint_removal(&state->design, &state->fit, e);
    if (joined == 0) continue;
    // The joint removal takes joined + 1 effects. With 5 in the model, 2 joined and a stop count
    // of 3, it would leave 2, so 5 - 2 <= 3 rejects it; the single removal of e remains a
    // candidate.
    if (state->settings.selection == kSelectionBackward &&
        state->fit.effects_in_model - joined <= state->settings.stop_count) {
      const EffectName& name = state->design.effect_names[e];
      host_write_message(kCatalogueProcedure, kMessageJointRemovalPassesStop, name.length, name.text,
                         state->fit.step_count, state->settings.stop_count);
      continue;
    }
    const EffectWaldTest joint = compute_removal_wald(state);
    if (rows) emit_removal_row(&state->design, &state->output, e, true, joint);
    // The joint test competes with the single test of the same effect, which therefore wins when
    // the two p-values are within the margin.
    consider(&best, e, true, joint, false);
  }
  return best;
}

// The last effect in model order whose status is '1', or -1.
int32_t last_removable_effect(const DesignRoom* design, const FitState* fit) {
  for (int32_t e = design->model.design->effect_count - 1; e >= 0; --e)
    if (fit->effect_status[e] == '1') return e;
  return -1;
}

// Removes the chosen effect (with the effects it contains under a joint
// removal) and writes the step's notes.
void remove_effect(ProcedureState* state, const Removal& best, bool notes) {
  const int32_t n = state->design.model.design->effect_count;
  const int32_t step = state->fit.step_count;
  const EffectName& name = state->design.effect_names[best.effect];
  set_effect_status(&state->design, &state->fit, best.effect, '2');
  --state->fit.effects_in_model;
  if (notes) open_step_group(&state->fit, &state->output, step, kMessageStepLabel);
  if (!best.joint) {
    if (!notes) return;
    if (state->fit.effects_in_model == 0) {
      const int32_t message = state->settings.selection == kSelectionBackward ? kMessageLastEffectRemoved
                                                                     : kMessageLastEffectRemovedStepwise;
      write_selection_line(&state->output, kStepLine, 'l',
                           host_text_from_message(kCatalogueProcedure, message, step, name.length, name.text));
    } else {
      write_selection_line(&state->output, kStepLine, 'c',
                           host_text_from_message(kCatalogueProcedure, kMessageEffectRemoved, step, name.length,
                                                  name.text));
      print_effects_by_status(state, "LESS", '2');
    }
    return;
  }
  // The mark '9' separates the effects leaving in this step from those already out with '2', so
  // that the note can list just this group.
  state->fit.effect_status[best.effect] = '9';
  const EffectList& contained = state->fit.containment[best.effect];
  for (int32_t k = 0; k < contained.count; ++k) {
    const int32_t c = contained.effects[k];
    // The same condition decides which columns mark_joint_removal tests. The two must agree, or
    // the effects removed would differ from those behind the reported chi-square.
    if (state->fit.effect_status[c] != '1') continue;
    set_effect_status(&state->design, &state->fit, c, '9');  // its columns leave the model
    --state->fit.effects_in_model;
  }
  if (notes) {
    if (state->fit.effects_in_model == 0) {
      write_selection_line(&state->output, kStepLine, 'l',
                           host_text_from_message(kCatalogueProcedure, kMessageLastEffectsRemoved, step));
    } else {
      write_selection_line(&state->output, kStepLine, 'c',
                           host_text_from_message(kCatalogueProcedure, kMessageEffectsRemoved, step));
      print_effects_by_status(state, "EQUAL", '9');
    }
  }
  // This must run with or without notes: '9' is meant to last only for this step, and choices
  // elsewhere, such as the status listing, compare against '2'.
  std::replace(state->fit.effect_status, state->fit.effect_status + n, '9', '2');
}

}  // namespace

// A stop code ends the selection here, while 0 means that step zero has asked to return or that an
// effect left and others remain. The estimates and covariance must still be those of the last fit
// when the tests are computed.
int32_t perform_backward_step(ProcedureState* state) {
  if (state->fit.step_count == 0 && run_step_zero(state)) return 0;
  if (state->fit.effects_in_model == 0) return kStopNoEffectIn;
  if (state->settings.selection == kSelectionBackward && state->fit.effects_in_model <= state->settings.stop_count)
    return kStopCountReached;
  if (std::find(state->fit.param_status, state->fit.param_status + state->data.param_count, '1') ==
      state->fit.param_status + state->data.param_count)
    return kStopOnlyIncludedLeft;

  const bool printing = selection_printing(&state->settings);
  const bool notes = printing && !state->settings.stopres;
  const bool rows = printing && state->settings.details && state->output.effects_to_remove_table != nullptr;
  // All tests are taken before any status changes, since they describe the last fit. The parameter
  // count is then renewed on both paths, as unestimable effects may have left.
  compute_effect_tests(state);
  if (remove_unestimable_effects(&state->ledger, &state->settings, &state->design, &state->fit, &state->output)) {
    state->fit.params_in_model = count_params_in_model(&state->data, &state->fit);
    return kStopModelEmptied;
  }
  state->fit.params_in_model = count_params_in_model(&state->data, &state->fit);

  int32_t hierarchy = state->settings.hierarchy;
  // The raised level applies to the choice by significance only; the settings keep 0, so
  // remove_unestimable_effects above did not hold back contained effects.
  if (hierarchy == 0 && state->design.glm_coding) hierarchy = 2;
  HostObject* instance = nullptr;
  if (rows)
    state->output.current_table = instance = open_table_instance(
        state->output.output_manager, state->output.effects_to_remove_table, "Quor.Tolma.EffectsToRemove");
  Removal best = choose_removal(state, hierarchy, rows);
  if (rows) {
    end_table_rows(state->output.effects_to_remove_table, kKeyEndRows291);
    close_table_instance(state->output.output_manager, instance);
  }
  // In sequential mode only the last removable effect may leave. If effect 7 is last but held by a
  // container, the choice may fall on 5, and the step is then refused instead of removing 5 out of
  // order.
  if (state->settings.sequential && best.effect != last_removable_effect(&state->design, &state->fit)) {
    best.effect = -1;
    best.p_value = -1.0;
  }
  // A p-value equal to SLSTAY= does not leave: at 0.05 against 0.05 the effect stays. The negated
  // comparison also keeps an effect whose p-value is not a number.
  if (best.effect < 0 || (!state->settings.stopres && !(best.p_value > state->settings.slstay)))
    return state->settings.sequential ? kStopLastNotRemovable : kStopNoneLeaves;

  remove_effect(state, best, notes);
  state->fit.params_in_model = count_params_in_model(&state->data, &state->fit);
  SelectionStep* step = append_selection_step(&state->ledger, &state->settings, &state->design, &state->fit,
                                              best.effect, false, best.joint, best.test.df);
  // The chi-square and p-value come from the test that won the choice, so after a joint removal
  // they cover the whole group, not the named effect alone.
  step->wald_chi_square = best.test.chi_square;
  step->p_value = best.test.p_value;
  return state->fit.effects_in_model == 0 ? kStopModelEmptied : 0;
}
