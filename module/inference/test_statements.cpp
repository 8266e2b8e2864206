// The TEST statements after a converged fit: for each statement the joint
// Wald test of L beta + c = 0, with the model-based covariance, the
// sandwich covariance or both (model-based first).
//
// A statement that puts weight on a parameter the fit could not estimate
// is not estimable ('#'). Rows whose L V L' is singular are dependent
// ('*'): the test then uses the independent rows, the generalised inverse
// of L V L' giving the statistic and its rank the degrees of freedom. After
// a fit that lost rank since its start no test is computed: the statistics
// are missing and a note says why.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "likelihood/derivative_block.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "inference/covariance_note.h"
#include "inference/bordered_wald.h"
#include "inference/effect_tests.h"
#include "inference/inference_messages.h"
#include "inference/test_details.h"
#include "inference/test_hypotheses.h"
#include "missing_values.h"

namespace {

// A coefficient at or below this is no weight on a parameter.
constexpr double kNoWeight = 1.110223024625157e-16;
// The longest int32_t in decimal, -2147483648, takes 11 characters and a terminator, so 16 bytes
// hold any statement number.
constexpr int32_t kNumberTextWidth = 16;

double missing() { return make_missing_value(kMissingOrdinary); }

// Without an active subset this returns the step's own name array, and map_step_columns_to_group
// recognises that case by comparing the pointer.
const ColumnNameRef* group_names(const DesignRoom* design) {
  return design->active_parameter_names != nullptr ? design->active_parameter_names : design->parameter_names;
}

// The lengths are compared first, so memcmp reads no further than both names reach. The match is
// exact, case included.
bool names_equal(const ColumnNameRef& a, const ColumnNameRef& b) {
  return a.length == b.length && std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0;
}

// One covariance pass over all statements.
struct TestsPass {
  ProcedureState* state;
  int32_t kind;
  bool both_kinds;
  const double* covariance;
  // Shared by every statement of the pass: compute_average_weights alters it and restores it, so
  // each Wald test starts from the same covariance.
  double* cov_work;
  bool rank_lost;
  HostObject* instance;      // the one TestStmts instance without detail tables
  // This flag and the next are set by wald_test and stay set for the rest of the pass. They choose
  // the single note of the shared table.
  bool any_not_estimable;
  bool any_dependent;
};

const char* pass_template(const TestsPass& pass, const char* one, const char* model_based, const char* sandwich) {
  if (!pass.both_kinds) return one;
  return pass.kind == 0 ? model_based : sandwich;
}

// The statement's rows over the group's columns; false when some weight
// falls on a step column the group lacks.
bool group_rows(const DesignRoom* design, const PreparedData* data, const TestHypothesis* h, const int32_t* map,
                double* rows) {
  // The hypothesis rows are p_step wide and the output rows p wide, so the two indexings below
  // must not be exchanged.
  const int32_t p_step = design->model_design->column_count;
  const int32_t p = data->param_count;
  // The buffer is reused from statement to statement and only nonzero coefficients are written
  // below, so old values have to be cleared first.
  std::fill_n(rows, static_cast<int64_t>(h->row_count) * p, 0.0);
  bool complete = true;
  for (int32_t r = 0; r < h->row_count; ++r)
    for (int32_t j = 0; j < p_step; ++j) {
      const double value = h->rows[static_cast<int64_t>(r) * p_step + j];
      // A zero coefficient on a column the group lacks does no harm, so it must not reach the map
      // test. With map {0, -1, 1}, the row (1, 0, -1) becomes (1, -1) and is complete, while (0,
      // 1, 0) becomes (0, 0) and makes the result false.
      if (value == 0) continue;
      if (map[j] < 0)
        complete = false;
      else
        rows[static_cast<int64_t>(r) * p + map[j]] = value;
    }
  // The copy runs to the end even after a lacking column is met, because the coefficient table
  // prints these rows whatever the result.
  return complete;
}

// The Wald test of one statement: the row's status, statistic, DF and
// p-value.
void wald_test(TestsPass& pass, const TestStatementPass& statement, bool estimable, ResultRow* row) {
  ProcedureState* state = pass.state;
  TestWork* work = state->inference.test_work;
  const int32_t p = state->data.param_count;
  const int32_t k = statement.row_count;
  // These defaults are what the row shows on both early returns, after a loss of rank and for a
  // statement that is not estimable.
  row->status = ' ';
  row->chi_square = row->p_value = missing();
  row->df = 0;
  if (pass.rank_lost) return;
  // Parameters not estimable at the start have zero rows and columns in cov_work, so a weight on
  // one would add nothing to L V L'. Such a statement is marked '#' instead of being tested. The
  // loop is skipped when group_rows has already found a lacking column.
  for (int32_t j = 0; j < p && estimable; ++j) {
    if (state->fit.start_sweep_status[j] == '1') continue;
    for (int32_t r = 0; r < k; ++r)
      if (std::fabs(statement.rows[static_cast<int64_t>(r) * p + j]) > kNoWeight) estimable = false;
  }
  if (!estimable) {
    row->status = '#';
    pass.any_not_estimable = true;
    return;
  }
  // The sweep overwrites this matrix in place, so the unswept print has to come between the fill
  // and the sweep.
  fill_bordered_rows(&state->data, &state->fit, pass.cov_work, statement.rows, k, statement.constants, work->bordered);
  if (statement.request->print) print_test_matrix(statement, false);
  const WaldResult wald =
      sweep_bordered_rows(work->bordered, k, state->settings.singular, work->tolerances, work->status);
  const auto rank = static_cast<int32_t>(wald.df);
  // The rows a - b, b - c and a - c have k = 3, but the third is the sum of the first two: the
  // rank is 2, the status '*', and the statistic is kept on 2 degrees of freedom.
  if (rank < k) {
    row->status = '*';
    pass.any_dependent = true;
  }
  row->chi_square = wald.chi_square;
  row->df = rank;
  row->p_value = wald.p_value;
  if (statement.request->print) print_test_matrix(statement, true);
}

// The output group of one statement's detail tables.
HostObject* open_statement_group(OutputSetup* output, const TestStatementPass& statement) {
  const bool labelled = statement.request->label_length > 0;
  TextObject* label =
      labelled
          ? host_text_from_message(kCatalogueProcedure, kMessageTestGroupLabel, statement.label_length, statement.label)
          : host_text_from_message(kCatalogueProcedure, kMessageTestGroupNumber, statement.ordinal);
  // The name has no blank, as in "Test3", unlike the "Test 3" shown in the table row. sizeof
  // "Test" counts the terminator too.
  char number_name[kNumberTextWidth + sizeof "Test"];
  std::snprintf(number_name, sizeof number_name, "Test%d", statement.ordinal);
  // The call writes the new group into the third entry, which is read back below, so the order
  // here and the index 2 belong together. The caller has to complete the group.
  MethodArgument create[] = {labelled ? text_argument(kKeyName, statement.label, statement.label_length)
                                      : text_argument(kKeyName, number_name),
                             text_object_argument(kKeyLabel, label), object_result_argument(kKeyResultObject)};
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodCreateChild, 3, create));
  return static_cast<HostObject*>(create[2].value.pointer);
}

// Rank loss is asked first because wald_test then leaves the status blank, which alone would give
// no note.
HostObject* status_note(TestsPass& pass, char status) {
  if (pass.rank_lost) return create_table_note(&pass.state->output, kTextTestRankLost);
  if (status == '#') return create_table_note(&pass.state->output, kTextTestNotEstimable);
  if (status == '*') return create_table_note(&pass.state->output, kTextTestDependentRows);
  return nullptr;
}

void test_statement(TestsPass& pass, const TestRequest* request, const int32_t* map, double* rows) {
  ProcedureState* state = pass.state;
  ResultRow* row = state->output.result_row;
  const TestHypothesis* h = request->hypothesis;
  char number[kNumberTextWidth];
  std::snprintf(number, sizeof number, "%d", request->ordinal);
  const bool labelled = request->label_length > 0;
  // The initialisers follow the field order of TestStatementPass. The rows are still unfilled here
  // and are reached through the pointer once group_rows has run. An unlabelled statement points
  // into the local number text, so it must not outlive this call.
  TestStatementPass statement{state,
                              request,
                              request->ordinal,
                              pass.kind,
                              pass.both_kinds,
                              pass.covariance,
                              pass.cov_work,
                              rows,
                              h->constants,
                              h->row_count,
                              labelled ? request->label : number,
                              labelled ? static_cast<int32_t>(request->label_length)
                                       : static_cast<int32_t>(std::strlen(number))};
  const bool complete = group_rows(&state->design, &state->data, h, map, rows);
  const bool details = state->output.test_detail_tables != 0;
  HostObject* group = details ? open_statement_group(&state->output, statement) : nullptr;
  // The weights come first because the coefficient table prints them. They stay behind the
  // covariance in cov_work until print_average_table reads them, and the next statement with an
  // average overwrites them.
  if (request->average_kind != kTestAverageNone) compute_average_weights(statement);
  if (request->coefficients) print_coefficient_table(statement);
  wald_test(pass, statement, complete, row);

  char shown_number[kNumberTextWidth + sizeof "Test "];
  std::snprintf(shown_number, sizeof shown_number, "Test %d", request->ordinal);
  const char* shown = labelled ? request->label : shown_number;
  const size_t shown_length = labelled ? static_cast<size_t>(request->label_length) : std::strlen(shown_number);
  // The field is blank-padded to a fixed width without a terminator, and a longer label is cut to
  // that width.
  std::memset(row->default_text, ' ', kResultTextWidth);
  std::memcpy(row->default_text, shown, std::min<size_t>(shown_length, kResultTextWidth));
  // Here the row joins the instance that print_test_statements opened for the whole pass and will
  // close itself.
  if (!details) {
    emit_table_row(state->output.test_stmts_table);
    return;
  }
  // With detail tables each statement has its own one-row instance, whose note follows from this
  // row's status alone.
  HostObject* instance = open_table_instance(
      state->output.output_manager, state->output.test_stmts_table,
      pass_template(pass, "Quor.Tolma.OneTestStmt", "Quor.Tolma.OneTestStmt1", "Quor.Tolma.OneTestStmt2"),
      {test_label(statement)});
  emit_table_row(state->output.test_stmts_table);
  end_table_rows(state->output.test_stmts_table);
  close_table_instance_with_note(state->output.output_manager, instance, status_note(pass, row->status));
  if (request->average_kind != kTestAverageNone) print_average_table(statement);
  check_host_call(complete_host_object(group));
}

}  // namespace

void map_step_columns_to_group(const DesignRoom* design, const PreparedData* data, int32_t* map) {
  const int32_t p_step = design->model_design->column_count;
  const int32_t p = data->param_count;
  const ColumnNameRef* names = group_names(design);
  std::fill_n(map, p_step, -1);
  // The group uses the step's own names, so the columns correspond one to one. Step columns beyond
  // the group's count keep -1.
  if (names == design->parameter_names) {
    for (int32_t j = 0; j < std::min(p, p_step); ++j) map[j] = j;
    return;
  }
  // Step columns x1, x2, x3, x4 and group columns x1, x3 give the map {0, -1, 1, -1}. A group name
  // without a match leaves the position alone, so later names still search from there.
  int32_t position = 0;
  for (int32_t k = 0; k < p; ++k)
    for (int32_t j = position; j < p_step; ++j)
      if (names_equal(names[k], design->parameter_names[j])) {
        map[j] = k;
        // Moving past the match keeps the columns in order and gives repeated names separate
        // columns: x, x against x, x gives {0, 1}.
        position = j + 1;
        break;
      }
}

void print_test_statements(ProcedureState* state) {
  if (state->inference.test_work == nullptr) return;
  const int32_t p = state->data.param_count;
  GroupArrays arrays(&state->ledger);
  auto* map = arrays.make<int32_t>(state->design.model_design->column_count, "the TEST statements' columns");
  // Holds the packed covariance and p + 1 doubles behind it, for p = 3 that is 6 + 4 = 10.
  auto* cov_work =
      arrays.make<double>(static_cast<double>(bordered_block_length(p)), "the TEST statements' covariance");
  // Sized for the statement with the most rows, so one buffer serves them all. The product is
  // taken in double and cannot overflow int32_t.
  auto* rows = arrays.make<double>(static_cast<double>(state->inference.test_work->largest_rows) * p,
                                   "the TEST statements' rows");
  if (arrays.failed()) return;
  map_step_columns_to_group(&state->design, &state->data, map);
  const bool model_based = (state->settings.cov_kind & kCovarianceModel) != 0;
  const bool sandwich = (state->settings.cov_kind & kCovarianceRobust) != 0;
  // Fewer pivots swept now than the degrees of freedom of the global score test means that rank
  // was lost. The message is written once per group, before the passes, while the notes repeat it
  // for each table.
  const bool rank_lost = state->fit.swept_count < state->fit.global_score_df;
  if (rank_lost) host_write_message(kCatalogueProcedure, kMessageTestsAfterRankLoss);
  ResultRow* row = state->output.result_row;
  for (int32_t kind = 0; kind < 2; ++kind) {
    if (!(kind == 0 ? model_based : sandwich)) continue;
    // Built afresh for each kind, so the flags of the model-based pass do not choose the sandwich
    // table's note.
    TestsPass pass{state,
                   kind,
                   model_based && sandwich,
                   kind == 0 ? state->fit.covariance : state->fit.robust_covariance,
                   cov_work,
                   rank_lost,
                   nullptr,
                   false,
                   false};
    // The result row is shared by both passes. Without the blanks, "Sandwich" written over
    // "Model-based" would leave "Sandwichsed".
    std::memset(row->covariance_type, ' ', sizeof row->covariance_type);
    const char* type = kind == 0 ? "Model-based" : "Sandwich";
    std::memcpy(row->covariance_type, type, std::strlen(type));
    // Needed in each pass because the covariance differs by kind, and before any statement reads
    // cov_work.
    restore_test_covariance(&state->data, &state->fit, pass.covariance, cov_work);
    // With both kinds the table's Covariance Type column names the kind.
    const CovarianceNote covariance_note(pass.both_kinds ? 0 : kind, false);
    if (state->output.test_detail_tables == 0)
      pass.instance = open_table_instance(
          state->output.output_manager, state->output.test_stmts_table,
          pass_template(pass, "Quor.Tolma.TestStmts", "Quor.Tolma.TestStmts1", "Quor.Tolma.TestStmts2"),
          {covariance_note.dynamic()});
    for (const TestRequest* request = state->settings.test_requests[0]; request != nullptr; request = request->next)
      test_statement(pass, request, map, rows);
    if (pass.instance == nullptr) continue;
    // The table takes one note, the first that applies: with one statement marked '#' and another
    // '*', only the note on estimability appears.
    HostObject* note = pass.rank_lost           ? create_table_note(&state->output, kTextTestRankLost)
                       : pass.any_not_estimable ? create_table_note(&state->output, kTextTestNotEstimable)
                       : pass.any_dependent     ? create_table_note(&state->output, kTextTestDependentRows)
                                                : nullptr;
    end_table_rows(state->output.test_stmts_table, kKeyEndRows300);
    close_table_instance_with_note(state->output.output_manager, pass.instance, note);
  }
}
