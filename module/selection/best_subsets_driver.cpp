// SELECTION=SCORE for one BY group: the candidates are the parameters that
// can be estimated at beta = 0, the score matrix is the information and
// score of the null model, and the BestSubsets table lists, size by size,
// the subsets with the largest score chi-square.
#include "selection/best_subsets_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "dataprep/fit_work_arrays.h"
#include "selection/best_subset_bounds.h"
#include "selection/best_subset_search.h"
#include "likelihood/derivative_block.h"
#include "fit/newton_frame.h"
#include "fit/pivot_sweeps.h"
#include "frontend/ground/class_level_labels.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "inference/effect_tests.h"

namespace {

// Numbers under which the texts are looked up in the procedure's message catalogue, so they have
// to agree with that catalogue and cannot be renumbered here alone.
enum BestSubsetMessage : int32_t {
  kMessageCandidateListRefused = 260,
  kMessageNoParameters = 268,
  kMessageNoEstimableParameter = 270,
  kMessageBadCandidates = 272,
  kMessageTooManyCandidates = 274,
  kMessageNoneWellConditioned = 275,
  kMessageWorkLimit = 279,
  kMessageNoInformation = 280,
  kMessageSearchWorkRefused = 9098,
};
enum BestSubsetText : int32_t {
  kTextTableLabel = 49,
  kTextNumberInModel = 51,
  kTextVariablesInModel = 53,
  kTextScoreChiSquare = 54,
  kTextNotAllOrdered = 245,
  kTextDependentParameters = 269,
};
constexpr int32_t kShortestNameSlot = 8;
constexpr int32_t kCandidateListFlags = 0x2000;
// BEST= by default: the largest number of subsets of one size, C(m, m/2),
// up to 10 candidates; m beyond.
constexpr int32_t kDefaultBest[] = {0, 1, 2, 3, 6, 10, 20, 35, 70, 126, 252};

// The table's columns are bound to these fields by address, so a row is written by filling them
// and then calling emit_table_row; the record has to stay allocated until the table is closed.
struct BestSubsetRow {
  char control;
  int32_t number_in_model;
  double score_chi_square;
};

// Length left after trailing blanks and zero bytes are cut: "AGE  " in a slot of 5 gives 3, a
// blank slot gives 0.
int32_t trimmed(const char* text, int32_t width) {
  while (width > 0 && (text[width - 1] == ' ' || text[width - 1] == '\0')) --width;
  return width;
}

// The score matrix of order p + 2 (a zero row for the intercept, the
// information, the score row) and its pivot references.
void fill_score_matrix(PreparedData* data, FitState* fit) {
  const int32_t p = data->param_count;
  double* matrix = fit->subset_work->matrix;
  const int64_t order = p + 2;
  // The fill runs `order` places past the triangle to cover the pivot references too. Those of the
  // intercept and of the score row stay 0, since the copy below sets only places 1 to p.
  std::fill(matrix, matrix + packed_triangle_count(order) + order, 0.0);
  const double* block = fit->derivative_block;
  // Indexes shift by one against the block, as row 0 belongs to the intercept. With p = 2 the
  // order is 4, and the block's element (2, 0), the score of the first parameter, lands in element
  // (3, 1).
  for (int64_t i = 0; i <= p; ++i)
    for (int64_t j = 0; j <= i; ++j)
      matrix[packed_triangle_count(i + 1) + j + 1] = block[packed_triangle_count(i) + j];
  double* references = matrix + packed_triangle_count(order);
  std::copy(block + singularity_scales_offset(p), block + singularity_scales_offset(p) + p, references + 1);
}

// Slot numbers follow the score matrix: 0 for the intercept, j + 1 for parameter j. Names are
// copied without padding, so trimmed() finds their end only if the rest of the slot already holds
// blanks or zeros.
void fill_name_slots(DesignRoom* design, PreparedData* data, FitState* fit, int32_t width) {
  char* const* slots = fit->subset_work->names;
  // The slot may be narrower than the word: at a width of 8 only "Intercep" is stored.
  std::memcpy(slots[0], "Intercept", std::min<size_t>(9, static_cast<size_t>(width)));
  for (int32_t j = 0; j < data->param_count; ++j) {
    const ColumnNameRef& name = design->parameter_names[j];
    std::memcpy(slots[j + 1], name.text, static_cast<size_t>(std::clamp(name.length, 0, width)));
  }
}

// Joins the member names with one blank between them. There is no room check here: the caller's
// width has to cover length + 1 for each member.
void write_members(const SubsetSearchState& search, const uint64_t* bits, char* text, int32_t width) {
  std::memset(text, ' ', static_cast<size_t>(width));
  int32_t at = 0;
  // Index 0 is the intercept and the last index the score row, so members are looked for from 1 to
  // order - 2.
  for (int32_t v = 1; v + 1 < search.order; ++v) {
    if (!has_subset_bit(bits, v)) continue;
    const char* name = search.names[v];
    const int32_t length = trimmed(name, search.name_width);
    std::memcpy(text + at, name, static_cast<size_t>(length));
    at += length + 1;
  }
}

int32_t count_members(const SubsetSearchState& search, const uint64_t* bits) {
  int32_t count = 0;
  for (int32_t v = 0; v < search.order; ++v) count += has_subset_bit(bits, v);
  return count;
}

void print_best_subsets(StepLedger* ledger, OutputSetup* output, const SubsetSearchState& search) {
  // Room for a set of all candidates, each name with one separator: AGE and WEIGHT need 4 + 7 = 11
  // characters. A smaller set then fits as well.
  int64_t width = 0;
  for (int32_t i = 0; i < search.candidate_count; ++i)
    width += trimmed(search.names[search.candidate_list[i]], search.name_width) + 1;
  const int32_t w = std::max<int32_t>(1, step_allocation_size(static_cast<double>(width), 1));
  auto* members = static_cast<char*>(pool_alloc_3006(ledger->step_pool, w));
  auto* row = static_cast<BestSubsetRow*>(pool_alloc_3006(ledger->step_pool, sizeof(BestSubsetRow)));
  auto* forced = static_cast<uint64_t*>(pool_alloc_3006(ledger->step_pool, 8 * search.chunk_count));

  HostObject* table = nullptr;
  create_table_object(output, &table, "BestSubsets", catalogue_label(kTextTableLabel));
  // The control column marks where a new size begins; renderers do not show it.
  add_table_column(table, {kColumnControl, "control_var", &row->control});
  add_table_column(table,
                   {kColumnInteger, "NumberInModel", &row->number_in_model, catalogue_label(kTextNumberInModel)});
  add_table_column(table, {kColumnNumeric, "ScoreChiSq", &row->score_chi_square, catalogue_label(kTextScoreChiSquare)});
  add_table_column(table, {kColumnCharacter, "VariablesInModel", members, catalogue_label(kTextVariablesInModel), w});
  end_table_columns(table);
  HostObject* instance = open_table_instance(output->output_manager, table, "quor.Tolma.BestSubsets");
  output->current_table = instance;

  // The size the next row is compared with. Starting at start_size keeps the mark off a first row
  // of that size; the forced row below sets the reference to its own size for the same reason.
  int32_t reference = search.start_size;
  const auto emit = [&](double value, const uint64_t* bits) {
    row->number_in_model = count_members(search, bits);
    row->control = row->number_in_model != reference ? '1' : ' ';
    reference = row->number_in_model;
    // The search keeps a value v from which the chi-square is 1 - v: a kept -8.5 prints as 9.5.
    row->score_chi_square = 1.0 - value;
    write_members(search, bits, members, w);
    emit_table_row(table);
  };
  // The forced candidates alone form the first row, because the kept lists hold only sets with at
  // least one other member. The row is left out when nothing is forced or nothing else is free.
  if (search.forced_count > 0 && search.forced_count < search.candidate_count) {
    // A forced candidate with a negative tolerance level is not listed as a member.
    for (int32_t k = 0; k < search.forced_count; ++k)
      if (search.tolerance_level[k] >= 0) add_subset_bit(forced, search.variable_at[k]);
    reference = count_members(search, forced);
    emit(search.forced_value, forced);
  }
  // The kept lists have a fixed capacity; a place that received no set has no bits on and gives no
  // row.
  for (int32_t q = 0; q < search.capacity; ++q) {
    const uint64_t* bits = search.kept_sets + static_cast<size_t>(q) * search.chunk_count;
    if (count_members(search, bits) > 0) emit(search.kept_values[q], bits);
  }
  end_table_rows(table);
  close_table_instance_with_note(output->output_manager, instance,
                                 search.ordered_count < search.candidate_count
                                     ? create_table_note(output, kTextNotAllOrdered)
                                     : nullptr);
  for (void* block : {static_cast<void*>(members), static_cast<void*>(row), static_cast<void*>(forced)})
    pool_free(ledger->step_pool, block);
}

}  // namespace

void run_best_subsets(ProcedureState* state, double* derivative_block, double work_limit) {
  // The subsets are only printed, so without printing the search is not run at all.
  if (state->settings.noprint) return;
  const int32_t p = state->data.param_count;
  if (p == 0) {
    host_write_message(kCatalogueProcedure, kMessageNoParameters);
    return;
  }
  // The sweep overwrites its matrix and therefore works on a copy; fill_score_matrix later needs
  // the information unswept.
  copy_bordered_block(state->fit.newton_work_block, derivative_block, p);
  const int32_t m =
      sweep_eligible_pivots(state->fit.newton_work_block, p, state->fit.param_status, state->fit.sweep_status,
                            state->fit.host_sweep_work, state->settings.singular);
  // One place more than the m candidates, for the score row's index set further down. m has to
  // equal the number of '1' marks, since the loop below writes one entry for each mark.
  auto* candidates = static_cast<int32_t*>(pool_alloc(state->ledger.group_pool, 4 * (m + 1), kCandidateListFlags));
  if (candidates == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageCandidateListRefused);
    raise_completion_code(&state->ledger, kCodeGroupMemory);
    return;
  }
  for (int32_t j = 0, k = 0; j < p; ++j)
    if (state->fit.sweep_status[j] == '1') candidates[k++] = j + 1;
  if (m < p) {
    write_text_line(state->output.output_manager, 1, 'l',
                    host_text_from_catalogue(kCatalogueLabels, kTextDependentParameters));
    check_host_call(print_linear_combination(state->output.output_manager, p, state->fit.sweep_status,
                                             state->fit.newton_work_block, state->design.parameter_names));
  }
  if (m == 0) {
    host_write_message(kCatalogueProcedure, kMessageNoEstimableParameter);
    return;
  }
  const int32_t width = std::max(state->design.parameter_name_width, kShortestNameSlot);
  fill_score_matrix(&state->data, &state->fit);
  fill_name_slots(&state->design, &state->data, &state->fit, width);
  int32_t forced = state->settings.include_count;
  // The forced parameters are the first include_count ones less those the sweep rejected. With a
  // count of 3 and marks 1, 0, 1, 1 the candidates are 1, 3, 4 and forced becomes 2, which covers
  // 1 and 3.
  for (int32_t j = 0; j < std::min(state->settings.include_count, p); ++j) forced -= state->fit.sweep_status[j] == '0';

  SubsetSearchState search{};
  search.score_matrix = state->fit.subset_work->matrix;
  search.order = p + 2;
  search.candidate_list = candidates;
  search.candidate_count = m;
  search.forced_count = std::max(0, forced);
  // For m = 4 the default of 6 keeps all C(4, 2) = 6 pairs; 12 candidates keep 12 sets of a size
  // out of up to 924.
  search.best_count = state->settings.best > 0 ? state->settings.best : m <= 10 ? kDefaultBest[m] : m;
  search.start_size = std::max(1, state->settings.start_count);
  search.stop_size = std::max(1, state->settings.stop_count);
  search.singular = state->settings.singular;
  // The references lie right behind the packed triangle in the same array, where fill_score_matrix
  // put them.
  search.pivot_reference = search.score_matrix + packed_triangle_count(p + 2);
  search.names = state->fit.subset_work->names;
  search.name_width = width;
  search.work_limit = work_limit > 0 ? work_limit : kSubsetSearchWork;
  step_allocation_size(static_cast<double>(search.best_count) * m, 8.0 * ((p + 2) / 64 + 2));
  if (create_subset_search(&search, state->ledger.step_pool) != 0) {
    host_write_message(kCatalogueProcedure, kMessageSearchWorkRefused);
    raise_completion_code(&state->ledger, kCodeNumericalFailure);
    return;
  }
  // The index of the score row closes the list behind the m candidates.
  candidates[m] = p + 1;
  note_subset_search_size(search);
  const int32_t result = search_best_subsets(1, &search, state->output.output_manager);
  struct Outcome {
    int32_t message;
    int32_t code;
  };
  // A result without a case below, a finished search included, leaves both fields 0, and then no
  // message is written.
  Outcome outcome{0, 0};
  switch (result) {
    case kSubsetBadCandidates: outcome = {kMessageBadCandidates, kCodeNumericalFailure}; break;
    case kSubsetTooManyCandidates: outcome = {kMessageTooManyCandidates, kCodeNumericalFailure}; break;
    case kSubsetNoneWellConditioned: outcome = {kMessageNoneWellConditioned, kCodeNumericalFailure}; break;
    // A search stopped at its limit has no table to show: a warning.
    case kSubsetWorkLimit: outcome = {kMessageWorkLimit, kCodeWarning}; break;
    case kSubsetNoInformation: outcome = {kMessageNoInformation, kCodeNumericalFailure}; break;
    default: break;
  }
  // This message takes arguments, the limit and the nodes visited, so it needs a call of its own.
  if (result == kSubsetWorkLimit)
    host_write_message(kCatalogueProcedure, kMessageWorkLimit, search.work_limit, search.nodes_visited);
  else if (outcome.message != 0)
    host_write_message(kCatalogueProcedure, outcome.message);
  raise_completion_code(&state->ledger, outcome.code);
  // The table reads the kept lists through `search`, so it has to be printed before the state is
  // destroyed.
  if (result == kSubsetSearchDone) print_best_subsets(&state->ledger, &state->output, search);
  destroy_subset_search(&search);
}
