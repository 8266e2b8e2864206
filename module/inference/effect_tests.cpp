/*
 * Computes the Wald tests of model effects and hypothesis rows, and supplies the notes and row
 * texts their tables share. A test borders a covariance matrix with the estimates and sweeps it
 * over the chosen pivots, in work arrays obtained once through make_wald_work and refilled for
 * each test. The remaining functions decide whether joint-test wording applies, create the note,
 * count the tables and prepare the result row before its statistics are set.
 */
#include "inference/effect_tests.h"

#include <cassert>
#include <algorithm>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "design/description/design_model.h"
#include "design/hypotheses/hypothesis_matrix.h"
#include "likelihood/derivative_block.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "inference/inference_messages.h"
#include "missing_values.h"
#include "numeric/packed_kernels.h"

namespace {

// Key 371 of the note: a plain line.
constexpr int32_t kPlainLine = 0;

double missing() { return make_missing_value(kMissingOrdinary); }

}  // namespace

bool make_wald_work(StepLedger* ledger, const PreparedData* data, WaldWork* work) {
  return make_wald_work(ledger, data->param_count, "the Wald tests' matrix", work);
}

bool make_wald_work(StepLedger* ledger, int32_t order, const char* what, WaldWork* work) {
  assert(order >= 0);
  // Array sizes are passed as doubles, so n + 1 is formed in floating point.
  const double n = order;
  GroupArrays arrays(ledger);
  work->bordered = arrays.make<double>(packed_triangle_count(order + 1), what);
  work->status = arrays.make<char>(n + 1, what);
  // At least one element is asked for, so order 0 does not lead to an empty request.
  work->pivots = arrays.make<int32_t>(std::max(n, 1.0), what);
  work->tolerances = arrays.make<double>(std::max(n, 1.0), what);
  return !arrays.failed();
}

// The whole matrix is copied again on each call because the sweep works in `work.bordered`; this
// lets one WaldWork serve effect after effect while `covariance` stays as it was. `work` must have
// been made for at least p parameters.
WaldResult effect_wald_test(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                            const FitState* fit, const double* covariance, int32_t e, const WaldWork& work) {
  const int32_t p = data->param_count;
  assert(e >= 0 && e < design->model.design->effect_count);
  const ModelEffect& effect = design->model.design->effects[e];
  assert(effect.first_column >= 0 && effect.first_column + effect.column_count <= p);
  // [V, beta; beta', 0]: the covariance, the estimates as the border row.
  std::copy(covariance, covariance + packed_triangle_count(p), work.bordered);
  // The border is the last row of the packed triangle. For p = 2 the covariance takes elements 0
  // to 2, the estimates 3 and 4, and the zero corner element 5, which is packed_triangle_count(3)
  // - 1.
  std::copy(fit->beta, fit->beta + p, work.bordered + packed_triangle_count(p));
  work.bordered[packed_triangle_count(p + 1) - 1] = 0.0;
  int32_t count = 0;
  for (int32_t j = effect.first_column; j < effect.first_column + effect.column_count; ++j) {
    // An inestimable coefficient is no pivot, so `count` can be below the effect's column count
    // and is 0 when none was estimated.
    if (fit->sweep_status[j] != '1') continue;
    work.pivots[count] = j;
    // Tolerances are stored by pivot position, not by column: the entry at `count` belongs to
    // pivots[count].
    work.tolerances[count++] = covariance[packed_diagonal_index(j)] * settings->singular;
  }
  return sweep_wald_statistic(work.bordered, p + 1, work.pivots, work.tolerances, count, work.status);
}

WaldResult rows_wald_test(const StepSettings* settings, const PreparedData* data, const FitState* fit,
                          const double* covariance, CoefficientRows* rows, const WaldWork& work) {
  // Changes the caller's rows in place, and has to come before the fill, which forms L V L' and L
  // beta from them. `work` needs room for order row_count + 1.
  drop_unestimated_weights(data, fit, rows->rows, rows->row_count);
  fill_bordered_rows(data, fit, covariance, rows->rows, rows->row_count, nullptr, work.bordered);
  return sweep_bordered_rows(work.bordered, rows->row_count, settings->singular, work.tolerances, work.status);
}

bool joint_effect_tests(const DesignRoom* design_room, const FitState* fit) {
  const DesignModel* design = design_room->model.design;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    if (fit->effect_status[e] >= '2') continue;
    const ModelEffect& effect = design->effects[e];
    // Two CLASS members, or one CLASS member with a numeric one, make a joint test; a lone CLASS
    // variable or a purely numeric effect does not.
    if (effect.class_count > 1 || (effect.class_count == 1 && effect.continuous_count > 0)) return true;
  }
  return false;
}

HostObject* create_table_note(OutputSetup* output, int32_t text) {
  MethodArgument create[] = {text_argument(kKeyContext, "template"),
                             text_argument(kKeyKind, "title"),
                             object_result_argument(kKeyResultObject),
                             integer_argument(kKeyUnknown148, -1),
                             integer_argument(kKeyLineOption, kPlainLine),
                             text_object_argument(kKeyTextObject, host_text_from_catalogue(kCatalogueLabels, text)),
                             character_argument(kKeyJustification, 'l')};
  // The count 7 must match the length of `create`, and the new object is read back from entry 2,
  // the result argument, so reordering the list means changing that index too.
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodCreateObject, 7, create));
  return static_cast<HostObject*>(create[2].value.pointer);
}

HostObject* create_joint_test_note(OutputSetup* output) { return create_table_note(output, kTextJointTestsNote); }

void count_joint_test_table(InferenceResults* inference) {
  // The count is tested before it is raised, so only the table that finds it at 0 writes the log
  // message.
  if (inference->joint_note_count++ == 0) host_write_message(kCatalogueProcedure, kMessageJointTests);
}

void fill_effect_row_text(DesignRoom* design, OutputSetup* output, int32_t e) {
  ResultRow* row = output->result_row;
  assert(e >= 0 && e < design->model.design->effect_count);
  const EffectName& name = design->effect_names[e];
  // The text fields have a fixed width and are blanked first, so nothing of the previous effect's
  // name remains; longer names are cut at kResultTextWidth.
  std::memset(row->default_text, ' ', kResultTextWidth);
  std::memcpy(row->default_text, name.text, static_cast<size_t>(std::min(name.length, kResultTextWidth)));
  std::memset(row->label_text, ' ', kResultTextWidth);
}

void clear_test_triple(double* triple) {
  // A null triple stands for a table without these columns and is left alone.
  if (triple != nullptr) std::fill(triple, triple + 3, missing());
}
