// The forward step: the score chi-square of every effect out of the model,
// at the current coefficients, from one sweep of the model's pivots and one
// partial sweep per candidate; the most significant candidate enters when
// it passes SLENTRY= (under STOPRES: when the residual chi-square does).
// Also the residual chi-square the driver asks for after its fits, and the
// step's work areas.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "likelihood/derivative_block.h"
#include "selection/selection_output.h"
#include "selection/selection_step_parts.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/table_instance.h"
#include "missing_values.h"
#include "distributions.h"
#include "numeric/gamma_distribution_request.h"
#include "trap_exp_pow.h"

namespace {

// A later candidate replaces the best only when better by more than this,
// so that ties go to the effect first in the MODEL statement.
constexpr double kRankingMargin = 1e-12;
// The log p-value that every candidate beats (p = 2).
constexpr double kLogTwo = 0.6931471805599453;
// A residual chi-square this little below 0 is rounding.
constexpr double kResidualRoundoff = 1.110223024625157e-13;
constexpr int32_t kStepLine = 2;

// The score test of one candidate. log_p does the ranking, p_value is compared with SLENTRY= and
// printed.
struct CandidateTest {
  int32_t df = 0;
  double chi_square = 0;
  double p_value = 0;
  double log_p = 0;
};

// What the helpers of one forward step share. `work` is reused from step to step, so its matrices
// and marks hold only what the current step put there.
struct ForwardStep {
  ProcedureState* state;
  SelectionStepWork* work;
  int32_t p;
  int32_t hierarchy;  // 0 NONE, 1-2 single, 3-4 multiple
  int32_t limit;      // the number of effects a joint entry may reach
  bool rows;          // EffectsToEnter rows are written
};

// The packed triangle of order p + 1: the information, the score row and the corner. For p = 3
// that is 10 values.
int64_t bordered_length(int32_t p) { return packed_triangle_count(p + 1); }

double missing_statistic() { return make_missing_value(kMissingOrdinary); }

// The upper-tail probability on the log scale, so that p-values that
// underflow to 0 still rank.
void chi_square_tail(double chi_square, int32_t df, CandidateTest* test) {
  // A statistic of 0 or less gives p = 1 outright, so the distribution routine is called only with
  // a positive argument.
  if (chi_square <= 0) {
    test->log_p = 0;
    test->p_value = 1;
    return;
  }
  // A chi-square with df degrees of freedom is a gamma variable of shape df/2 taken at half the
  // statistic. For 6 on 4 degrees of freedom that is shape 2 at 3, with an upper tail of about
  // 0.199 and a log of about -1.61.
  GammaDistributionRequest request{};
  request.request_flags = kGammaLogTails;
  request.argument = chi_square / 2;
  request.shape = df / 2.0;
  if (evaluate_gamma_distribution(&request) == 0) {
    test->log_p = request.log_upper_tail;
    test->p_value = trap_exp(request.log_upper_tail);
  } else {
    // Fallback when the gamma routine fails: here the log comes from the p-value itself, so a
    // p-value that underflows to 0 becomes minus infinity.
    test->p_value = chi2_upper_tail(chi_square, df);
    test->log_p = std::log(test->p_value);
  }
}

// The block at the current coefficients, with the model's pivots swept,
// into the base matrix; the marks of that sweep are kept as the base marks.
void prepare_base_matrix(ForwardStep& s, LoglikNewtonFn evaluator) {
  ProcedureState* state = s.state;
  // The evaluator leaves its result in state->fit.derivative_block, so the copies below have to
  // follow it.
  evaluator(state, state->fit.beta);
  const double* block = state->fit.derivative_block;
  std::copy(block, block + bordered_length(s.p), s.work->base_matrix);
  std::copy(block + singularity_scales_offset(s.p), block + singularity_scales_offset(s.p) + s.p,
            s.work->pivot_reference);
  // The sweeps record their outcome in these marks, so marks left by the previous candidate or fit
  // have to go first.
  clear_selection_marks(&state->data, &state->fit);
  for (int32_t j = 0; j < s.p; ++j)
    if (state->fit.param_status[j] < '2')
      sweep_selection_pivot(&state->settings, &state->data, &state->fit, s.work->base_matrix, j);
  // Each candidate's sweeps change the marks; test_mask puts this copy back before it begins.
  std::memcpy(s.work->base_marks, selection_sweep_marks(&state->data, &state->fit), static_cast<size_t>(s.p) + 1);
}

// The base matrix copied and swept at the columns of the mask marked 1.
CandidateTest test_mask(ForwardStep& s) {
  ProcedureState* state = s.state;
  double* trial = s.work->trial_matrix;
  // Starting from the swept base saves sweeping the model's pivots again for each candidate, and
  // the base itself stays untouched.
  std::copy(s.work->base_matrix, s.work->base_matrix + bordered_length(s.p), trial);
  std::memcpy(selection_sweep_marks(&state->data, &state->fit), s.work->base_marks, static_cast<size_t>(s.p) + 1);
  CandidateTest test;
  for (int32_t j = 0; j < s.p; ++j) {
    if (s.work->column_mask[j] != 1) continue;
    sweep_selection_pivot(&state->settings, &state->data, &state->fit, trial, j);
    // Only a column that was really swept counts. An effect with three columns, one of them a
    // linear combination of the others, gets 2 degrees of freedom.
    test.df += selection_sweep_marks(&state->data, &state->fit)[j] == '1';
  }
  // No column could be swept, so there is no test; choose_candidate recognizes this by df = 0.
  if (test.df == 0) {
    test.chi_square = test.p_value = missing_statistic();
    return test;
  }
  // Sweeping takes the quadratic form of the score out of the corner, so its negative is the
  // chi-square. One column with information 4 and score 6 turns a corner of 0 into -36/4 = -9, a
  // chi-square of 9. Rounding below 0 is cut off.
  test.chi_square = std::max(0.0, -trial[corner_offset(s.p)]);
  chi_square_tail(test.chi_square, test.df, &test);
  return test;
}

// The residual chi-square of the base: everything out of the model swept
// in addition.
ChiSquareRow residual_of_base(ForwardStep& s) {
  ProcedureState* state = s.state;
  // The mask is shared with the candidate tests, so this has to be finished before
  // choose_candidate starts to fill it.
  std::memset(s.work->column_mask, 0, static_cast<size_t>(s.p));
  for (int32_t j = 0; j < s.p; ++j)
    if (state->fit.param_status[j] >= '2') s.work->column_mask[j] = 1;
  const CandidateTest all = test_mask(s);
  ChiSquareRow row{};
  row.df = all.df;
  // Taken from the corner again because test_mask cuts negative values to 0. With nothing left to
  // sweep the result is 0 with p = 1.
  row.chi_square = all.df > 0 ? -s.work->trial_matrix[corner_offset(s.p)] : 0.0;
  row.p_value = all.df > 0 ? chi2_upper_tail(row.chi_square, all.df) : 1.0;
  return row;
}

// The marks are compared as characters: '0' and '1' pass, '2' and '9' do not. '*' sorts below the
// digits and passes too, so a contained effect found to have no degrees of freedom does not hold
// back a later candidate in the same step.
bool in_model(const FitState* fit, int32_t effect) { return fit->effect_status[effect] < '2'; }

void mark_columns(ForwardStep& s, int32_t effect, uint8_t mark) {
  const ModelEffect& e = s.state->design.model.design->effects[effect];
  std::memset(s.work->column_mask + e.first_column, mark, static_cast<size_t>(e.column_count));
}

// kSkipped means no test at all. kSuppressed leaves an empty mask, so the test finds 0 degrees of
// freedom and the candidate drops out of this step without a row.
enum class MaskKind { kSkipped, kSingle, kJoint, kSuppressed };

// The columns to test for candidate e by the hierarchy rule.
MaskKind build_mask(ForwardStep& s, int32_t e) {
  ProcedureState* state = s.state;
  const EffectList& contained = state->fit.containment[e];
  std::memset(s.work->column_mask, 0, static_cast<size_t>(s.p));
  // Under single hierarchy a candidate waits until the effects it contains are in: A*B is not
  // tested while A or B is out.
  if (s.hierarchy == 1 || s.hierarchy == 2)
    for (int32_t k = 0; k < contained.count; ++k)
      if (!in_model(&state->fit, contained.effects[k])) return MaskKind::kSkipped;
  mark_columns(s, e, 1);
  if (s.hierarchy < 3) return MaskKind::kSingle;
  int32_t joined = 0;
  for (int32_t k = 0; k < contained.count; ++k) {
    if (in_model(&state->fit, contained.effects[k])) continue;
    // The mark 2 keeps the joined columns apart from the candidate's own; test_mask sweeps only
    // columns marked 1, so they take part only after the replacement below.
    mark_columns(s, contained.effects[k], 2);
    ++joined;
  }
  if (joined == 0) return MaskKind::kSingle;
  // The candidate itself counts as well, hence >= and not >. With 2 effects in, 2 joined and a
  // limit of 4 the model would reach 5, so the entry is suppressed; with 1 joined it reaches 4 and
  // is allowed.
  if (state->fit.effects_in_model + joined >= s.limit) {
    std::memset(s.work->column_mask, 0, static_cast<size_t>(s.p));
    const EffectName& name = state->design.effect_names[e];
    host_write_message(kCatalogueProcedure, kMessageJointEntryPassesLimit, name.length, name.text,
                       state->fit.step_count, s.limit);
    return MaskKind::kSuppressed;
  }
  std::replace(s.work->column_mask, s.work->column_mask + s.p, uint8_t{2}, uint8_t{1});
  return MaskKind::kJoint;
}

void emit_candidate_row(ForwardStep& s, int32_t e, bool joint, const CandidateTest& test) {
  emit_effect_test_row(&s.state->design, &s.state->output, s.state->output.effects_to_enter_table, e, joint, test.df,
                       test.chi_square, test.p_value);
}

// The first effect out of the model (status '2') in model order, or -1.
int32_t first_effect_out(const DesignRoom* design, const FitState* fit) {
  // Effects marked '*' in this step are passed over, so under SEQUENTIAL an effect without degrees
  // of freedom does not block the next one.
  for (int32_t e = 0; e < design->model.design->effect_count; ++e)
    if (fit->effect_status[e] == '2') return e;
  return -1;
}

// `effect` is -1 while nothing is chosen and -2 once SEQUENTIAL has ruled out an entry;
// perform_forward_step treats both as no candidate.
struct Choice {
  int32_t effect = -1;
  bool joint = false;
  CandidateTest test;
};

Choice choose_candidate(ForwardStep& s) {
  ProcedureState* state = s.state;
  const int32_t n = state->design.model.design->effect_count;
  Choice best;
  // Starting from p = 2 lets the first testable candidate win even at p = 1: the difference is
  // then log 2, well above the margin.
  best.test.log_p = kLogTwo;
  best.test.p_value = 2.0;
  for (int32_t e = 0; e < n; ++e) {
    if (state->fit.effect_status[e] != '2') continue;
    const MaskKind kind = build_mask(s, e);
    if (kind == MaskKind::kSkipped) continue;
    const CandidateTest test = test_mask(s);
    if (s.rows && kind != MaskKind::kSuppressed) emit_candidate_row(s, e, kind == MaskKind::kJoint, test);
    if (test.df == 0) {
      // Taken out for the rest of this step only; perform_forward_step turns the mark back into
      // '2'.
      state->fit.effect_status[e] = '*';
      continue;
    }
    // The decision has been made, but the loop goes on so that the remaining candidates still get
    // their rows and marks.
    if (best.effect == -2) continue;
    if (state->settings.sequential) {
      if (best.effect == -1) {
        // Only the next effect in model order may enter. If an earlier one is still '2' because
        // hierarchy skipped it, this candidate is not the first one out and nothing enters.
        if (first_effect_out(&state->design, &state->fit) == e) {
          best = {e, kind == MaskKind::kJoint, test};
        } else {
          best.effect = -2;
          best.test.p_value = 2.0;
        }
      }
    } else if (best.test.log_p - test.log_p > kRankingMargin) {
      best = {e, kind == MaskKind::kJoint, test};
    }
  }
  return best;
}

// Enters the chosen effect (with the effects it contains under a
// multiple hierarchy); tells whether others entered with it.
bool enter_effect(ForwardStep& s, int32_t effect) {
  ProcedureState* state = s.state;
  const bool printing = selection_printing(&state->settings);
  // Read before the step is recorded, so the notes carry the number of the entry being made.
  const int32_t step = state->fit.step_count;
  if (printing) open_step_group(&state->fit, &state->output, step, kMessageEntryStepLabel);
  const EffectName& name = state->design.effect_names[effect];
  if (s.hierarchy < 3) {
    set_effect_status(&state->design, &state->fit, effect, '1');
    ++state->fit.effects_in_model;
    if (printing) {
      write_selection_line(&state->output, kStepLine, 'c',
                           host_text_from_message(kCatalogueProcedure, kMessageEffectEntered, step, name.length,
                                                  name.text));
      print_effects_by_status(state, "LESS", '2');
    }
    return false;
  }
  // The entered effects are marked '9' until the notes have listed them.
  bool multiple = false;
  set_effect_status(&state->design, &state->fit, effect, '1');
  state->fit.effect_status[effect] = '9';
  ++state->fit.effects_in_model;
  const EffectList& contained = state->fit.containment[effect];
  for (int32_t k = 0; k < contained.count; ++k) {
    const int32_t c = contained.effects[k];
    // Contained effects already in the model are passed over, so effects_in_model rises only by
    // those that really enter.
    if (state->fit.effect_status[c] != '2') continue;
    set_effect_status(&state->design, &state->fit, c, '1');
    state->fit.effect_status[c] = '9';
    ++state->fit.effects_in_model;
    multiple = true;
  }
  if (printing) {
    write_selection_line(&state->output, kStepLine, 'c',
                         host_text_from_message(kCatalogueProcedure, kMessageEffectsEntered, step));
    print_effects_by_status(state, "EQUAL", '9');
  }
  // in_model would take '9' for an effect out of the model, so the marks have to become '1' before
  // the parameters are counted and the next step runs.
  std::replace(state->fit.effect_status, state->fit.effect_status + state->design.model.design->effect_count, '9', '1');
  return multiple;
}

}  // namespace

bool allocate_selection_step_work(StepLedger* ledger, DesignRoom* design, PreparedData* data, FitState* fit) {
  const int32_t p = data->param_count;
  const int32_t n = design->model.design->effect_count;
  GroupArrays arrays(ledger);
  SelectionStepWork* work = arrays.make<SelectionStepWork>(1, "the selection's work areas");
  if (work == nullptr) return false;
  // Sizes are passed as doubles. The maxima with 1 below give a model without parameters or
  // effects one element per array.
  const double bordered = static_cast<double>(bordered_length(p));
  work->base_matrix = arrays.make<double>(bordered, "the selection's work areas");
  work->trial_matrix = arrays.make<double>(bordered, "the selection's work areas");
  work->pivot_reference = arrays.make<double>(std::max(p, 1), "the selection's work areas");
  work->column_mask = arrays.make<uint8_t>(std::max(p, 1), "the selection's work areas");
  work->base_marks = arrays.make<char>(p + 1.0, "the selection's work areas");
  work->wald_pivots = arrays.make<int32_t>(std::max(p, 1), "the selection's work areas");
  work->wald_tolerances = arrays.make<double>(std::max(p, 1), "the selection's work areas");
  work->effect_wald = arrays.make<EffectWaldTest>(std::max(n, 1), "the selection's work areas");
  work->effect_count = n;
  // The work areas are published only when all of them were allocated, so no later step meets a
  // half-built set.
  fit->selection_step_work = arrays.failed() ? nullptr : work;
  return !arrays.failed();
}

int32_t compute_residual_chisq(ProcedureState* state, LoglikNewtonFn evaluator, ChiSquareRow* row) {
  const int32_t p = state->data.param_count;
  SelectionStepWork* work = state->fit.selection_step_work;
  // With all effects in the model nothing is left to test, and the residual is 0 on 0 degrees of
  // freedom with p = 1.
  if (state->fit.effects_in_model == state->design.model.design->effect_count) {
    row->chi_square = 0;
    row->df = 0;
    row->p_value = 1;
    work->residual_p_value = 1;
    return 0;
  }
  evaluator(state, state->fit.beta);
  double* trial = work->trial_matrix;
  std::copy(state->fit.derivative_block, state->fit.derivative_block + bordered_length(p), trial);
  // The references are the unswept diagonal, so they have to be taken before the first sweep
  // below. They replace those of an earlier forward step.
  for (int32_t j = 0; j < p; ++j) work->pivot_reference[j] = trial[packed_diagonal_index(j)];
  clear_selection_marks(&state->data, &state->fit);
  // The model's pivots go first, so that what the remaining columns add is measured given the
  // model and a column that depends on it adds no degree of freedom.
  for (int32_t j = 0; j < p; ++j)
    if (state->fit.param_status[j] < '2') sweep_selection_pivot(&state->settings, &state->data, &state->fit, trial, j);
  int32_t df = 0;
  for (int32_t j = 0; j < p; ++j) {
    if (state->fit.param_status[j] < '2') continue;
    sweep_selection_pivot(&state->settings, &state->data, &state->fit, trial, j);
    df += selection_sweep_marks(&state->data, &state->fit)[j] == '1';
  }
  double e = -trial[corner_offset(p)];
  double p_value;
  if (e <= 0) {
    // A value of -5e-14 counts as 0 with p = 1; -1e-6 is too far below 0 for rounding, and the
    // p-value becomes missing, which the STOPRES loop takes as a failed test.
    if (-e <= kResidualRoundoff) {
      e = 0;
      p_value = 1;
    } else {
      p_value = missing_statistic();
    }
  } else {
    p_value = df > 0 ? chi2_upper_tail(e, df) : 1.0;
  }
  row->chi_square = e;
  row->df = df;
  row->p_value = p_value;
  work->residual_p_value = p_value;
  return 0;
}

int32_t perform_forward_step(ProcedureState* state, LoglikNewtonFn evaluator) {
  // When step zero sets up a starting model the step ends with 0, and the caller fits that model
  // before a candidate is looked for.
  if (state->fit.step_count == 0 && run_step_zero(state)) return 0;
  const int32_t n = state->design.model.design->effect_count;
  const bool forward = state->settings.selection == kSelectionForward;
  if (state->fit.effects_in_model >= n) return kStopAllEffectsIn;
  if (forward && state->fit.effects_in_model >= state->settings.stop_count) return kStopCountReached;

  const bool printing = selection_printing(&state->settings);
  const bool details = printing && state->settings.details && state->output.effects_to_enter_table != nullptr;
  int32_t hierarchy = state->settings.hierarchy;
  // Without a hierarchy setting, GLM coding works under multiple hierarchy, so a candidate brings
  // in the effects it contains.
  if (hierarchy == 0 && state->design.glm_coding) hierarchy = 4;
  ForwardStep s{state,     state->fit.selection_step_work,           state->data.param_count,
                hierarchy, forward ? state->settings.stop_count : n, details};
  // Has to come before the residual and the candidate tests, which both start from the base matrix
  // and its marks.
  prepare_base_matrix(s, evaluator);
  ChiSquareRow residual{};
  // Computed before the choice but needed after it, to print the residual table or to decide the
  // entry under STOPRES.
  if (details || state->settings.stopres) residual = residual_of_base(s);

  HostObject* instance = nullptr;
  if (details)
    state->output.current_table = instance = open_table_instance(
        state->output.output_manager, state->output.effects_to_enter_table, "Quor.Tolma.EffectsToEnter");
  const Choice best = choose_candidate(s);
  if (details) {
    end_table_rows(state->output.effects_to_enter_table, kKeyEndRows291);
    close_table_instance(state->output.output_manager, instance);
  }
  // Has to precede the entry: enter_effect joins only contained effects marked '2', and later
  // steps must be able to test these effects again.
  std::replace(state->fit.effect_status, state->fit.effect_status + n, '*', '2');
  if (details && state->output.residual_chisq_table != nullptr) {
    // The table row is written from this shared record, so it is filled before the row is emitted.
    state->fit.selection_work->residual = residual;
    HostObject* table = open_table_instance(state->output.output_manager, state->output.residual_chisq_table,
                                            "Quor.Tolma.ResidualChiSq");
    emit_table_row(state->output.residual_chisq_table);
    end_table_rows(state->output.residual_chisq_table, kKeyEndRows300);
    close_table_instance(state->output.output_manager, table);
  }

  // Under STOPRES the candidate is still chosen by its own score test; the residual p-value only
  // decides whether it enters.
  const double test_value = state->settings.stopres ? residual.p_value : best.test.p_value;
  // The p-value has to be strictly below SLENTRY: 0.05 against 0.05 does not enter. The negated
  // form also stops on a missing p-value, for which the comparison is false.
  if (best.effect < 0 || !(state->settings.slentry > test_value)) {
    if (state->settings.sequential) return best.effect < 0 ? kStopNextNotEligible : kStopNextNotSignificant;
    return kStopNoneEnters;
  }
  const SelectionStep* last = state->fit.selection_steps[1];
  // The chosen effect is the one the last step dealt with, so entering it would only undo that
  // step. The check comes before anything is changed or recorded.
  if (last != nullptr && last->effect == best.effect) return kStopRemovedReenters;

  const bool multiple = enter_effect(s, best.effect);
  // Needs the final status marks, so it follows enter_effect; the step is recorded after that with
  // the model as it now stands.
  state->fit.params_in_model = count_params_in_model(&state->data, &state->fit);
  SelectionStep* step = append_selection_step(&state->ledger, &state->settings, &state->design, &state->fit,
                                              best.effect, true, multiple, best.test.df);
  step->score_chi_square = best.test.chi_square;
  step->p_value = best.test.p_value;
  return 0;
}
