#include "dataprep/stratum_passes.h"

#include <algorithm>
#include <cmath>

#include "dataprep/group_arrays.h"
#include "dataprep/group_files.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/random_levels.h"
#include "dataprep/risk_set_layout_choice.h"
#include "dataprep/risk_set_pass.h"
#include "dataprep/special_passes.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/progress_clock.h"
#include "variable_entry.h"

namespace {

constexpr double kLargestBlock = 2147483647.0;
// TIES=EXACT integrates, for a tied group of N event records, 1 + N +
// N(N + 1)/2 functions at every abscissa, so its time grows with N^2 and
// faster once they leave the cache: a fit with one group of 2,000 takes
// some ten seconds, one of 4,000 a minute, one of 10,000 several minutes
// and 2 GB. Larger groups than this are refused.
constexpr double kExactLargestGroup = 2000;

bool spline_knots_requested(const StepSettings* settings) {
  return settings->bayes != nullptr && settings->bayes->spline_count > 0;
}

// The byte length of one stratum record, for the strata's offsets: the
// length the pass writes. (The knot layout is that of its own pass.)
double stratum_record_bytes(const StepSettings* settings, const DesignRoom* design, const PreparedData* data) {
  const int32_t design_values = data->param_count;
  if (spline_knots_requested(settings)) return 8.0 * (data->time_count + data->lead_columns + design_values);
  return 8.0 * risk_set_record_layout(settings, design, data).length;
}

int32_t run_one_stratum(ProcedureState* state, HostPool* cells, StratumNode* node, double offset, int32_t flags) {
  if (spline_knots_requested(&state->settings)) return run_knot_selection_pass(state, cells, node, offset, flags);
  if (state->data.paired_records) return run_paired_record_pass(state, cells, node, offset, flags);
  if (state->settings.competing_risks) return run_competing_risk_set_pass(state, cells, node, offset, flags);
  return run_risk_set_pass(state, node, offset, flags);
}

// The observations a stratum did not use for missing or invalid values
// (those deleted or with a negative time have notes of their own), and its
// events whose covariates were incomplete at their own time.
void write_stratum_notes(const StepSettings* settings, const PreparedData* data, const StratumNode* node) {
  const int32_t used = data->paired_records ? node->record_count / 2 : node->record_count;
  const int32_t unused = node->obs_read - used - node->deleted_count - node->negative_time_count;
  const bool entry_or_offset = settings->time_input_kind == kTimeEntryTime || settings->has_offset;
  const double missing_events = node->missing_event_freq;
  const bool one_missing_event = std::trunc(missing_events) == 1;
  const int32_t n = data->strata_number;
  const char* suffix = ordinal_suffix(n);
  if (settings->strata_var_count > 0) {
    if (unused != 0)
      host_write_message(kCatalogueProcedure,
                         entry_or_offset ? kMessageObservationsNotUsedStratumEntry : kMessageObservationsNotUsedStratum,
                         unused, n, suffix);
    if (missing_events == 0) return;
    if (one_missing_event)
      host_write_message(kCatalogueProcedure, kMessageEventMissingAtTimeStratum, n, suffix);
    else
      host_write_message(kCatalogueProcedure, kMessageEventsMissingAtTimeStratum, missing_events, n, suffix);
    return;
  }
  if (unused != 0)
    host_write_message(kCatalogueProcedure, entry_or_offset ? kMessageObservationsNotUsedEntry : kMessageObservationsNotUsed,
                       unused);
  if (missing_events == 0) return;
  if (one_missing_event)
    host_write_message(kCatalogueProcedure, kMessageEventMissingAtTime);
  else
    host_write_message(kCatalogueProcedure, kMessageEventsMissingAtTime, missing_events);
}

// The stratum's sums into the group's, and its notes.
void add_stratum_totals(StepSettings* settings, PreparedData* data, const StratumNode* node) {
  data->freq_total += node->freq_sum;
  data->event_freq_total += node->event_freq;
  data->missing_event_freq_total += node->missing_event_freq;
  data->max_group_count = std::max(data->max_group_count, node->group_count);
  write_stratum_notes(settings, data, node);
}

// The group's observations that the programming statements deleted, and
// those with a negative time, over all its strata: each a note of its
// own, apart from the missing values.
void write_group_rejection_notes(const DesignRoom* design, const PreparedData* data) {
  double deleted = 0, negative = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next()) {
    if (node->excluded) continue;
    deleted += node->deleted_count;
    negative += node->negative_time_count;
  }
  if (deleted != 0) host_write_message(kCatalogueProcedure, kMessageObservationsDeleted, deleted);
  if (negative == 0) return;
  const VariableEntry* time = design->model.responses[0].variable;
  host_write_message(kCatalogueProcedure, kMessageNegativeTimes, negative, static_cast<int32_t>(time->name_length),
                     time->name);
}

// Runs the passes stratum by stratum, laying the strata out one after
// another in the group's files. Returns 0 or 1 (a pass failed), the largest
// per-stratum record count through `largest_count` and the bytes of all the
// records through `record_total`.
int32_t run_passes(ProcedureState* state, HostPool* cells, int32_t flags, double* largest_count,
                   double* record_total) {
  const double record_bytes = stratum_record_bytes(&state->settings, &state->design, &state->data);
  double records = 0, groups = 0, observations = 0;
  state->data.strata_number = 0;
  for (StratumNode* node = state->data.strata_list; node != nullptr; node = node->next()) {
    node->record_offset = records;
    node->group_offset = groups;
    const double offset = observations;
    observations += static_cast<double>(node->obs_read) * state->data.record_bytes;
    if (node->excluded) continue;
    ++state->data.strata_number;
    if (run_one_stratum(state, cells, node, offset, flags) != 0) return 1;
    groups += static_cast<double>(sizeof(TiedGroupEntry)) * node->group_count;
    const double count = state->settings.competing_risks ? node->record_count
                                                : std::max(node->record_count, node->expanded_record_count);
    *largest_count = std::max(*largest_count, count);
    records += record_bytes * count;
    add_stratum_totals(&state->settings, &state->data, node);
  }
  write_group_rejection_notes(&state->design, &state->data);
  *record_total = records;
  return 0;
}

// The tie work of the DISCRETE and EXACT evaluators and of OUTPUT and
// BASELINE, sized from the largest tied group: 0, or 116 when it cannot be
// had (the code then uses no tie work that is not there). The sizes are
// computed in doubles: a group of events whose work would pass the largest
// block is refused with a message that says so, and under EXACT a group
// beyond the size it integrates in reasonable time (108).
int32_t allocate_tie_work(StepLedger* ledger, StepSettings* settings, PreparedData* data, FitState* fit, int32_t flags) {
  const double m = static_cast<double>(data->max_tied_events);
  const double p = evaluation_row_width(settings, data);
  GroupArrays arrays(ledger);
  if (flags >= kPassTieMethods) {
    if (settings->ties == kTiesExact && m > kExactLargestGroup) {
      host_write_message(kCatalogueProcedure, kMessageExactGroupTooLarge, m, kExactLargestGroup);
      raise_completion_code(ledger, kCodeDataProblem);
      return kCodeDataProblem;
    }
    // Per event: a value, a row and a packed block (likelihood/tie_levels.h); for
    // EXACT the integral of a group's value and all its derivatives, with
    // the quadrature's work, six times (m + 1)(m + 2)/2.
    const double u = p > 0 ? (p + 2) * (p + 1) / 2 : 3;
    const double largest = std::max(m * u, settings->ties == kTiesExact ? (m + 1) * (m + 2) / 2 * 6 : 0.0);
    if (8 * largest > kLargestBlock) {
      host_write_message(kCatalogueProcedure, kMessageTiedGroupTooLarge, m,
                         settings->ties == kTiesExact ? "EXACT" : "DISCRETE");
      raise_completion_code(ledger, kCodeGroupMemory);
      return kCodeGroupMemory;
    }
    fit->ties_work = arrays.make<double>(m * u, "ties_work");
    // DISCRETE in either arithmetic: the logarithms of the binomial
    // coefficients of a record's FREQ copies, then (in logarithms) the
    // weights of one degree's terms.
    if (settings->ties == kTiesDiscrete)
      fit->ties_weights = arrays.make<double>(2 * (m + 1), "ties_weights");
    if (settings->ties == kTiesExact) {
      fit->exact_values = arrays.make<double>((m + 1) * (m + 2) / 2 * 6, "exact_values");
      fit->exact_multiplicities = arrays.make<double>(m, "exact_multiplicities");
      fit->exact_evaluations = 0;
      start_progress_clock(&fit->exact_clock);
    }
  } else if (flags >= kPassGroupSizes) {
    fit->ties_work = arrays.make<double>(2 * m, nullptr);
    if (arrays.failed())
      host_write_message(kCatalogueProcedure, kMessageTieWorkRefused, settings->output_mode != 0 ? "OUTPUT" : "BASELINE");
  }
  return arrays.failed() ? kCodeGroupMemory : 0;
}

// The group's strata go through the default pass (risk_set_pass.h), not
// one of the passes with layouts of their own.
bool runs_default_pass(const StepSettings* settings, const PreparedData* data) {
  return !spline_knots_requested(settings) && !data->paired_records && !settings->competing_risks;
}

// Plain records (pass modes 0 and 1, one record at most per observation)
// are written by the default pass straight into the block that holds them
// for the fit, when a block for one record per observation can be had:
// they then never go through a file. The block is made before the passes,
// unless it already holds the observation records the pass reads.
void make_block_for_plain_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data) {
  const int32_t mode = pass_mode(settings, data);
  if (data->observations_in_block || !runs_default_pass(settings, data) || (mode != 0 && mode != 1)) return;
  double observations = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next())
    if (!node->excluded) observations += node->obs_read;
  const double bytes = stratum_record_bytes(settings, design, data) * observations;
  take_group_record_block(ledger, settings, data, bytes);
}

// The records stay in memory once read when all of them fit; else the
// evaluators read a stratum in one read when the largest one fits, and
// otherwise, or when the memory is not there, record by record. When the
// passes wrote the records into a block, the block holds all of them.
void allocate_stratum_block(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, double largest_count, double record_total) {
  data->block_offset = 0;
  if (data->stratum_block != nullptr) {
    data->block_in_memory = 1;
    data->block_bytes = static_cast<int32_t>(record_total);
    return;
  }
  data->block_in_memory = 0;
  data->stratum_block_bytes = 0;
  data->block_bytes = 0;
  for (const double bytes : {record_total, stratum_record_bytes(settings, design, data) * largest_count}) {
    if (!take_group_record_block(ledger, settings, data, bytes)) continue;
    data->block_in_memory = 1;
    return;
  }
}

}  // namespace

bool group_record_block_fits(const StepSettings* settings, double bytes) {
  return !settings->proc_flag_e && bytes > 0 && bytes < kLargestBlock;
}

bool take_group_record_block(StepLedger* ledger, StepSettings* settings, PreparedData* data, double bytes) {
  data->stratum_block = group_record_block_fits(settings, bytes)
                            ? pool_alloc(ledger->group_pool, static_cast<int32_t>(bytes), kPoolMayFail)
                            : nullptr;
  if (data->stratum_block == nullptr) return false;
  data->stratum_block_bytes = static_cast<int32_t>(bytes);
  return true;
}

const char* ordinal_suffix(int32_t n) {
  const int32_t last_two = n % 100;
  if (last_two >= 10 && last_two <= 20) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

int32_t run_stratum_passes(ProcedureState* state, HostPool* cells, int32_t flags) {
  if (state->settings.bayes != nullptr && state->settings.bayes->interval_count > 0) {
    // The piecewise model's one pass over the group's single stratum.
    const int32_t result = run_piecewise_data_pass(state);
    if (result != 0) return result;
    const StratumNode* node = state->data.strata_list;
    state->data.strata_number = 1;
    add_stratum_totals(&state->settings, &state->data, node);
    allocate_stratum_block(&state->ledger, &state->settings, &state->design, &state->data, node->record_count, stratum_record_bytes(&state->settings, &state->design, &state->data) * node->record_count);
    return 0;
  }
  if (runs_default_pass(&state->settings, &state->data) && expanded_mode(pass_mode(&state->settings, &state->data))) choose_risk_set_layout(&state->ledger, &state->settings, &state->design, &state->data);
  make_block_for_plain_records(&state->ledger, &state->settings, &state->design, &state->data);
  double largest_count = 0, record_total = 0;
  const int32_t passes = run_passes(state, cells, flags, &largest_count, &record_total);
  if (cells != nullptr) host_destroy_pool(cells);
  if (passes != 0) return passes;
  if (state->settings.competing_risks && !list_competing_values(&state->ledger, &state->data)) return kCodeGroupMemory;
  if (largest_count == 0) {
    host_write_message(kCatalogueProcedure, kMessageNoObservations);
    for (StratumNode* node = state->data.strata_list; node != nullptr; node = node->next()) node->excluded = 1;
    raise_completion_code(&state->ledger, kCodeDataProblem);
    return kCodeDataProblem;
  }
  const int32_t tie_work = allocate_tie_work(&state->ledger, &state->settings, &state->data, &state->fit, flags);
  if (tie_work != 0) return tie_work;
  allocate_stratum_block(&state->ledger, &state->settings, &state->design, &state->data, largest_count, record_total);
  return 0;
}
