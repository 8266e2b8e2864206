// The CONTRAST statements after a converged fit. Each statement's rows L
// (from its effects and level coefficients) are tested jointly, L beta = 0,
// by a Wald test; with ESTIMATE= each row's estimate L_r beta is printed
// with its Wald limits, on the linear scale, exponentiated, or both; on
// request the likelihood-ratio and score tests of the model refitted under
// the constraint (model-based covariance only).
//
// A statement naming an effect that is not in the model, or whose rows are
// not estimable, gets a row of missing statistics and a warning. Dependent
// rows are tested on their rank. A statistic beyond the largest double
// (combination_statistics.h) is missing with what derives from it, and a
// test over such values is not made, with a note.
#include "inference/covariance_note.h"
#include "inference/contrast_statements.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "combination_statistics.h"
#include "dataprep/group_arrays.h"
#include "design/hypotheses/contrast_rows.h"
#include "effect_syntax.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "host/text_routines.h"
#include "inference/contrast_refit.h"
#include "inference/bordered_wald.h"
#include "inference/contrast_tables.h"
#include "inference/effect_members.h"
#include "inference/inference_messages.h"
#include "inference/restricted_refit.h"
#include "missing_values.h"
#include "distributions.h"
#include "packed_index.h"
#include "numeric/packed_kernels.h"

namespace {

// A row variance at or below this gives no test of the row.
constexpr double kSmallestVariance = 1e-12;
// The pivot tolerance of the Wald sweep, relative to each pivot's diagonal.
constexpr double kWaldPivotTolerance = 1e-12;
constexpr int32_t kPlainLine = 0;
constexpr int32_t kMissingDf = 0;

double missing() { return make_missing_value(kMissingOrdinary); }
double not_estimable() { return make_missing_value(kMissingLetterA); }           // .A
double exp_overflow() { return make_missing_value(missing_letter_kind('I')); }  // .I
// A statistic of the rule (combination_statistics.h) as the table shows it.
double shown(double x) { return std::isnan(x) ? missing() : x; }
// An exponential of the rule as the table shows it: one that overflowed
// from a computed argument is the overflow's missing value.
double shown_exp(double ratio, double argument) {
  return !std::isnan(ratio) ? ratio : std::isnan(argument) ? missing() : exp_overflow();
}

void note_not_computed(const ContrastRequest* request) {
  host_write_message(kCatalogueProcedure, kMessageStatisticNotComputed, "CONTRAST", request->label);
}

int32_t estimate_rows_of(const ContrastRequest* request) {
  switch (request->estimate_kind) {
    case kContrastEstimateExp:
    case kContrastEstimateParm: return 1;
    case kContrastEstimateBoth: return 2;
    default: return 0;
  }
}

// One covariance pass over every statement.
struct ContrastPass {
  ProcedureState* state;
  const double* covariance;
  int32_t kind;               // 0 model-based, 1 sandwich
  bool both_kinds;
  bool refits;                // likelihood-ratio and score tests on request
  RefitWork refit;            // their work, when they may run
  ContrastRow* row;
  HostObject* test_table;
  HostObject* estimate_table;
  // Per statement, sized for the largest: the effects of its terms, the
  // flags of rows not estimable, the bordered matrix, its diagonal, the
  // pivots' tolerances and pivot marks.
  int32_t* effects;
  int32_t* row_flags;
  double* bordered;
  double* diagonal;
  double* tolerances;
  char* status;
};

void set_label(ContrastRow* row, const char* label) {
  std::memset(row->label, ' ', sizeof row->label);
  std::memcpy(row->label, label, std::min(std::strlen(label), sizeof row->label));
}

// The model effect each term names, among the effects in the current
// model; false after a message for a name that is none of them.
bool resolve_effects(const ContrastPass& pass, const ContrastRequest* request) {
  for (int32_t t = 0; t < request->effect_count; ++t) {
    const EffectNode* node = request->effect_names[t];
    pass.effects[t] = find_model_effect(&pass.state->design, &pass.state->fit, node);
    if (pass.effects[t] < 0) {
      host_write_message(kCatalogueProcedure, kMessageContrastEffectUnknown, request->label,
                         static_cast<int32_t>(node->name_length), node->name);
      return false;
    }
  }
  return true;
}

CoefficientRows* build_rows(const ContrastPass& pass, const ContrastRequest* request) {
  ProcedureState* state = pass.state;
  DesignModel* design = state->design.model.design;
  ContrastRowSpec spec{request->pool,
                       request->row_count,
                       design,
                       request->effect_count,
                       pass.effects,
                       request->effect_ends,
                       request->effect_end_count,
                       request->coefficients,
                       request->row_ends,
                       state->design.glm_coding,
                       nullptr};
  return build_contrast_rows(&spec);
}

// Rows that are not estimable: every row of a statement that has none.
int32_t check_estimable(const ContrastPass& pass, const ContrastRequest* request, const CoefficientRows* rows) {
  HypothesisRequest* functions = pass.state->fit.hypothesis_request;
  if (functions == nullptr) return 0;
  restore_hypothesis_request(functions);
  return check_rows_estimable(rows, functions, request->singular, pass.row_flags);
}

// The bordered matrix [L V L', L beta; beta' L', 0] of order k + 1, with
// no weight on the parameters the fit did not estimate, and its diagonal.
void fill_bordered(const ContrastPass& pass, double* rows, int32_t k) {
  drop_unestimated_weights(&pass.state->data, &pass.state->fit, rows, k);
  fill_bordered_rows(&pass.state->data, &pass.state->fit, pass.covariance, rows, k, nullptr, pass.bordered);
  for (int32_t r = 0; r < k; ++r) pass.diagonal[r] = pass.bordered[packed_diagonal_index(r)];
}

// The estimate rows of one statement on one scale; true when a statistic
// could not be computed.
bool emit_estimates(const ContrastPass& pass, const ContrastRequest* request, int32_t k, bool exponentiated) {
  bool lost = false;
  ContrastRow* row = pass.row;
  const double z = normal_quantile(1 - request->alpha / 2);
  std::memcpy(row->type, exponentiated ? "EXP " : "PARM", sizeof row->type);
  for (int32_t r = 0; r < k; ++r) {
    row->row = r + 1;
    row->std_err = row->wald_chi_square = row->wald_p_value = row->lower_limit = row->upper_limit = missing();
    if (pass.row_flags[r] != 0) {
      row->estimate = not_estimable();
      emit_table_row(pass.estimate_table);
      continue;
    }
    const double v = pass.diagonal[r];
    CombinationStatistics s = combination_statistics(pass.bordered[packed_triangle_count(k) + r], v, 1, 0);
    // A tiny variance has a standard error but no test or limits.
    const bool tested = v > kSmallestVariance && !std::isnan(s.z);
    double lower = kNotComputedStatistic, upper = kNotComputedStatistic;
    if (tested) {
      const double chi_square = s.computed(s.z * s.z);
      row->wald_chi_square = shown(chi_square);
      if (!std::isnan(chi_square)) row->wald_p_value = chi2_upper_tail(chi_square, 1);
      lower = combination_limit(&s, -z);
      upper = combination_limit(&s, z);
    }
    if (!exponentiated) {
      row->estimate = shown(s.estimate);
      row->std_err = shown(s.std_error);
      if (tested) {
        row->lower_limit = shown(lower);
        row->upper_limit = shown(upper);
      }
    } else {
      const double ratio = combination_exp(&s, s.estimate);
      row->estimate = shown_exp(ratio, s.estimate);
      // The delta method's standard error of exp(e).
      if (!std::isnan(ratio) && !std::isnan(s.std_error)) row->std_err = shown(s.computed(s.std_error * ratio));
      if (tested) {
        row->lower_limit = shown_exp(combination_exp(&s, lower), lower);
        row->upper_limit = shown_exp(combination_exp(&s, upper), upper);
      }
    }
    lost = lost || s.lost;
    emit_table_row(pass.estimate_table);
  }
  return lost;
}

void clear_test_values(ContrastRow* row) {
  row->df = kMissingDf;
  row->wald_chi_square = row->wald_p_value = missing();
  row->lr_chi_square = row->lr_p_value = row->lr_df = missing();
  row->score_chi_square = row->score_p_value = row->score_df = missing();
  std::memset(row->type, ' ', sizeof row->type);
  row->row = 0;
}

// The Wald test of the statement's rows: the generalised inverse of L V L'
// over its independent rows. Returns the rank.
int32_t wald_test(const ContrastPass& pass, const ContrastRequest* request, int32_t k) {
  ContrastRow* row = pass.row;
  const WaldResult wald = sweep_bordered_rows(pass.bordered, k, kWaldPivotTolerance, pass.tolerances, pass.status);
  const auto rank = static_cast<int32_t>(wald.df);
  if (rank < k) {
    host_write_message(kCatalogueProcedure, kMessageContrastDependentRows, request->label);
    raise_completion_code(&pass.state->ledger, kCodeWarning);
  }
  row->df = rank;
  row->wald_chi_square = wald.chi_square;
  row->wald_p_value = wald.p_value;
  return rank;
}

void contrast_statement(ContrastPass& pass, ContrastRequest* request) {
  ProcedureState* state = pass.state;
  ContrastRow* row = pass.row;
  set_label(row, request->label);
  row->alpha = request->alpha;
  clear_test_values(row);
  std::fill_n(pass.row_flags, std::max(request->row_count, 1), 0);
  const bool resolved = resolve_effects(pass, request);
  CoefficientRows* rows = resolved ? build_rows(pass, request) : nullptr;
  const bool estimable = rows != nullptr && check_estimable(pass, request, rows) == 0;
  if (rows != nullptr && request->show_coefficients && (pass.kind == 0 || !pass.both_kinds))
    write_contrast_coefficients(&state->ledger, &state->design, &state->data, &state->output, request->label,
                                rows->row_count, rows->rows);
  const int32_t k = rows != nullptr ? rows->row_count : 0;
  if (rows != nullptr) fill_bordered(pass, rows->rows, k);
  bool lost = false;
  if (rows != nullptr && pass.estimate_table != nullptr) {
    if (request->estimate_kind == kContrastEstimateParm || request->estimate_kind == kContrastEstimateBoth)
      lost = emit_estimates(pass, request, k, false);
    if (request->estimate_kind == kContrastEstimateExp || request->estimate_kind == kContrastEstimateBoth)
      lost = emit_estimates(pass, request, k, true) || lost;
  }
  if (!estimable && resolved) {
    write_text_line(state->output.output_manager, kPlainLine, 'l',
                    host_text_from_message(kCatalogueProcedure, kMessageContrastNotEstimable, request->label));
    host_write_message(kCatalogueProcedure, kMessageContrastNotEstimable, request->label);
  }
  // L V L' or L beta beyond the largest double: no test.
  const bool computed =
      rows != nullptr && all_computed(pass.bordered, static_cast<size_t>(packed_triangle_count(k + 1)));
  lost = lost || (estimable && !computed);
  if (lost) note_not_computed(request);
  if (!estimable) {
    raise_completion_code(&state->ledger, kCodeWarning);
  } else if (computed) {
    const int32_t rank = wald_test(pass, request, k);
    if (pass.refits && (request->test_kinds & (kTestLikelihoodRatio | kTestScore)) != 0) {
      double lr[3], score[3];
      if (fit_contrast_restricted(state, pass.refit, rows, rank,
                                  (request->test_kinds & kTestLikelihoodRatio) ? lr : nullptr,
                                  (request->test_kinds & kTestScore) ? score : nullptr) != kRefitConverged) {
        // No statistic from a refit that could not be made.
        host_write_message(kCatalogueProcedure, kMessageContrastRefitFailed, request->label);
        raise_completion_code(&state->ledger, kCodeWarning);
      }
      if (request->test_kinds & kTestLikelihoodRatio) {
        row->lr_chi_square = lr[0];
        row->lr_p_value = lr[1];
        row->lr_df = lr[2];
      }
      if (request->test_kinds & kTestScore) {
        row->score_chi_square = score[0];
        row->score_p_value = score[1];
        row->score_df = score[2];
      }
    }
  }
  free_coefficient_rows(request->pool, rows);
  emit_table_row(pass.test_table);
}

const char* pass_template(const ContrastPass& pass, const char* one, const char* model_based, const char* sandwich) {
  if (!pass.both_kinds) return one;
  return pass.kind == 0 ? model_based : sandwich;
}

// One pass over the statements with one covariance: `bits` are the test
// kinds of the table, and refits the likelihood-ratio and score tests.
void run_pass(ProcedureState* state, const double* covariance, int32_t kind, bool both_kinds, int32_t bits,
              bool refits) {
  int32_t label_width = 1;
  int32_t largest = 1;
  int32_t estimates = 0;
  for (const ContrastRequest* c = state->settings.contrast_requests[0]; c != nullptr; c = c->next) {
    label_width =
        std::max(label_width, static_cast<int32_t>(std::min<size_t>(std::strlen(c->label), kContrastLabelWidth)));
    largest = std::max({largest, c->row_count, c->effect_count});
    estimates += estimate_rows_of(c);
  }
  GroupArrays arrays(&state->ledger);
  ContrastPass pass{};
  pass.state = state;
  pass.covariance = covariance;
  pass.kind = kind;
  pass.both_kinds = both_kinds;
  pass.refits = refits;
  pass.row = arrays.make<ContrastRow>(1, "the contrast row");
  pass.effects = arrays.make<int32_t>(largest, "the contrast effects");
  pass.row_flags = arrays.make<int32_t>(largest, "the contrast row flags");
  pass.bordered = arrays.make<double>(packed_triangle_count(largest + 1), "the contrast matrix");
  pass.diagonal = arrays.make<double>(largest, "the contrast diagonal");
  pass.tolerances = arrays.make<double>(largest, "the contrast pivot tolerances");
  pass.status = arrays.make<char>(largest + 1.0, "the contrast pivot marks");
  if (arrays.failed()) return;
  if (refits && !make_refit_work(&state->ledger, &state->data, &pass.refit)) return;
  pass.test_table = define_contrast_test_table(&state->output, pass.row, label_width, bits);
  const char* test_template = refits ? "Quor.Tolma.NewContrastTest"
                                     : pass_template(pass, "Quor.Tolma.ContrastTest", "Quor.Tolma.ContrastCovMTest",
                                                     "Quor.Tolma.ContrastCovSTest");
  const CovarianceNote note(kind, both_kinds);
  HostObject* test_instance =
      open_table_instance(state->output.output_manager, pass.test_table, test_template, {note.dynamic()});
  HostObject* estimate_instance = nullptr;
  if (estimates > 0) {
    pass.estimate_table = define_contrast_estimate_table(&state->output, pass.row, label_width);
    estimate_instance = open_table_instance(
        state->output.output_manager, pass.estimate_table,
        pass_template(pass, "Quor.Tolma.ContrastEstimate", "Quor.Tolma.ContrastCovMEstimate",
                      "Quor.Tolma.ContrastCovSEstimate"),
        {integer_dynamic("NRows", estimates), note.dynamic()});
  }
  for (ContrastRequest* request = state->settings.contrast_requests[0]; request != nullptr; request = request->next)
    contrast_statement(pass, request);
  end_table_rows(pass.test_table);
  close_table_instance(state->output.output_manager, test_instance);
  if (estimate_instance != nullptr) {
    end_table_rows(pass.estimate_table);
    close_table_instance(state->output.output_manager, estimate_instance);
  }
}

}  // namespace

void run_contrast_statements(ProcedureState* state) {
  int32_t bits = 0;
  for (const ContrastRequest* c = state->settings.contrast_requests[0]; c != nullptr; c = c->next)
    bits |= c->test_kinds;
  if (bits == 0) return;
  const bool model_based = (state->settings.cov_kind & kCovarianceModel) != 0;
  const bool sandwich = (state->settings.cov_kind & kCovarianceRobust) != 0;
  const bool both = model_based && sandwich;
  if (model_based) {
    const bool wald_only = bits == kTestWaldDefault;
    run_pass(state, state->fit.covariance, 0, both, wald_only ? kTestWaldDefault : bits, !wald_only);
  }
  if (sandwich) run_pass(state, state->fit.robust_covariance, 1, both, kTestWaldDefault, false);
}
