/*
 * Writes the difference rows of pairs of adjusted curves through one row buffer held by the
 * request. The pair's identifying values go in first, then the difference and its standard error,
 * then the time, after which the row is appended. Curves of different strata are first brought
 * onto a merged list of times, while the levels of one stratum are compared record by record at
 * the stratum's own times. A fresh TimelistWalk for each pair deals the requested times out to the
 * curve steps.
 */
#include "survival/survival_difference_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dataprep/risk_set_records.h"
#include "dataprep/strata_keys.h"
#include "design/description/design_model.h"
#include "frontend/ground/statement_requests.h"
#include "missing_values.h"
#include "survival/output_row_append.h"
#include "survival/survival_differences.h"
#include "survival/timelist_walk.h"

namespace {

// Stands for the next time after a curve's last one, so that in write_time_rows the end of the
// curve becomes the limit.
constexpr double kNoLaterTime = std::numeric_limits<double>::max();

// Sets the time alone. The other values stay as the setters left them, so several requested times
// within one curve step repeat the same difference.
void write_difference_row(StepLedger* ledger, StepSettings* settings, double time) {
  DirectAdjustmentRequest* request = settings->diradj_request;
  request->difference_row[kDifferenceTime] = time;
  append_output_row(ledger, &request->difference_output, &request->difference_data);
}

void set_difference(StepSettings* settings, const SurvivalDifference& d) {
  double* row = settings->diradj_request->difference_row;
  row[kDifferenceValue] = d.difference;
  row[kDifferenceStdErr] = d.std_error;
}

// The rows before the first time of the curves: no difference yet.
void write_leading_rows(StepLedger* ledger, StepSettings* settings, TimelistWalk& walk, double first_time) {
  // These values last until the first set_difference of the caller's loop over the times replaces
  // them.
  set_difference(settings, {0.0, make_missing_value(kMissingOrdinary)});
  walk.take_below(first_time, [ledger, settings](double t) { write_difference_row(ledger, settings, t); });
}

// The rows of one time t_k of the curves: at t_k itself, or at the
// TIMELIST= values from t_k up to the next time (and below `end`).
void write_time_rows(StepLedger* ledger, StepSettings* settings, TimelistWalk& walk, bool timelist, double time,
                     double next_time, double end) {
  if (!timelist) {
    write_difference_row(ledger, settings, time);
    return;
  }
  // With curve times 2 and 5, an end of 4 and requested values 1, 3 and 4.5, the leading rows take
  // 1, the step at 2 takes 3 (limit min(4, 5) = 4), and 4.5 is not written.
  walk.take_below(std::min(end, next_time),
                  [ledger, settings](double t) { write_difference_row(ledger, settings, t); });
}

int64_t total_event_times(const AdjustedCurveStore& store) {
  int64_t total = 0;
  for (int32_t s = 0; s < store.stratum_count; ++s) total += store.counts[s];
  return total;
}

// Strata are numbered from 1 in the rows but from 0 in the store. Where the request has a value
// pair, the first STRATA variable's two values are put side by side in it, the second starting
// raw_width after the first.
void set_stratum_pair(StepSettings* settings, const AdjustedCurveStore& store, int32_t i, int32_t j) {
  DirectAdjustmentRequest* request = settings->diradj_request;
  request->difference_row[kDifferenceFirstStratum] = i + 1;
  request->difference_row[kDifferenceSecondStratum] = j + 1;
  if (request->stratum_value_pair == nullptr) return;
  const StrataVariable& v = settings->strata_vars[0];
  unpack_stratum_value(settings, store.strata[i], 0, request->stratum_value_pair);
  unpack_stratum_value(settings, store.strata[j], 0, request->stratum_value_pair + v.raw_width);
}

}  // namespace

// The size is worked out in double, so a large product cannot overflow an integer. For two strata
// with 3 and 4 times and p = 2 (width 5) it is 4 + 14 + 70 = 88. With several levels the formulas'
// part is enough, as the group writer uses no other work.
double difference_work_doubles(const AdjustedCurveStore& store, int32_t p) {
  const double formulas = 2.0 * std::max(p, 1);
  if (store.level_count > 1) return formulas;
  // One stratum's times, the merged times, the realigned records.
  const double total = static_cast<double>(total_event_times(store));
  return formulas + 2 * total + store.stratum_count * total * store.width;
}

void write_strata_survival_differences(ProcedureState* state, const AdjustedCurveStore& store,
                                       const DifferenceSettings& settings) {
  const int32_t p = store.width - 3;
  const int64_t total = total_event_times(store);
  // The work is laid out as the formulas' scratch, one stratum's times, the merged times and the
  // realigned records. This split must agree with difference_work_doubles.
  double* times = settings.work + 2 * std::max(p, 1);
  double* merged = times + total;
  double* realigned = merged + total;
  // Each stratum's event times merged in turn into one ascending list,
  // which grows in place.
  int32_t merged_count = 0;
  int64_t at = 0;
  for (int32_t s = 0; s < store.stratum_count; ++s) {
    const double* records = store.records + at * store.width;
    for (int32_t k = 0; k < store.counts[s]; ++k) times[k] = records[static_cast<int64_t>(k) * store.width];
    // The merged list is both an input and the output here, which works because it is passed as
    // the first list.
    const double* lists[2] = {merged, times};
    const int32_t counts[2] = {merged_count, store.counts[s]};
    merged_count = merge_event_times(lists, counts, 2, merged);
    at += store.counts[s];
  }
  at = 0;
  for (int32_t s = 0; s < store.stratum_count; ++s) {
    // The blocks are spaced by merged_count, the number of distinct times, and not by total. The
    // pair loop below must index them with the same spacing.
    realign_curve_records(p, store.records + at * store.width, store.counts[s], merged, merged_count,
                          realigned + static_cast<int64_t>(s) * merged_count * store.width);
    at += store.counts[s];
  }
  const bool timelist = settings.timelist != nullptr;
  for (int32_t i = 0; i < store.stratum_count; ++i) {
    for (int32_t j = i + 1; j < store.stratum_count; ++j) {
      set_stratum_pair(&state->settings, store, i, j);
      const double end = std::min(store.largest_times[i], store.largest_times[j]) + kCurveEndTolerance;
      // A walk only moves forward, so each pair needs its own to see the requested times from the
      // start.
      TimelistWalk walk(settings.timelist, settings.timelist_count);
      write_leading_rows(&state->ledger, &state->settings, walk, merged_count > 0 ? merged[0] : kNoLaterTime);
      // The merged times come from all strata, so a pair also gets steps at times where only a
      // third stratum had an event. They ascend, so the loop can stop at the first one past the
      // end.
      for (int32_t k = 0; k < merged_count && merged[k] <= end; ++k) {
        const double* first = realigned + (static_cast<int64_t>(i) * merged_count + k) * store.width;
        const double* second = realigned + (static_cast<int64_t>(j) * merged_count + k) * store.width;
        set_difference(&state->settings,
                       strata_survival_difference(p, first, second, settings.sigma, 1.0, settings.work));
        write_time_rows(&state->ledger, &state->settings, walk, timelist, merged[k],
                        k + 1 < merged_count ? merged[k + 1] : kNoLaterTime, end);
      }
    }
  }
}

void write_group_survival_differences(ProcedureState* state, const AdjustedCurveStore& store,
                                      const DifferenceSettings& settings) {
  const int32_t p = store.width - 4;
  const bool timelist = settings.timelist != nullptr;
  int64_t base = 0;
  for (int32_t s = 0; s < store.stratum_count; ++s) {
    const int32_t n = store.counts[s];
    const int64_t block = static_cast<int64_t>(n) * store.width;
    // Set once per stratum, before any of its pairs append rows.
    if (state->settings.strata_var_count > 0) set_stratum_values(&state->settings, &state->data, store.strata[s]);
    const double end = store.largest_times[s] + kCurveEndTolerance;
    for (int32_t g1 = 0; g1 < store.level_count; ++g1) {
      for (int32_t g2 = g1 + 1; g2 < store.level_count; ++g2) {
        set_group_value_slot(&state->settings, &state->design, 0, g1);
        set_group_value_slot(&state->settings, &state->design, 1, g2);
        const double* first = store.records + base + g1 * block;
        const double* second = store.records + base + g2 * block;
        TimelistWalk walk(settings.timelist, settings.timelist_count);
        // The levels of a stratum share its event times, so the first curve's times serve for
        // both.
        write_leading_rows(&state->ledger, &state->settings, walk, n > 0 ? first[0] : kNoLaterTime);
        for (int32_t k = 0; k < n; ++k) {
          const double* a = first + static_cast<int64_t>(k) * store.width;
          const double* b = second + static_cast<int64_t>(k) * store.width;
          set_difference(&state->settings, group_survival_difference(p, a, b, settings.sigma, 1.0, settings.work));
          write_time_rows(&state->ledger, &state->settings, walk, timelist, a[0],
                          k + 1 < n ? a[store.width] : kNoLaterTime, end);
        }
      }
    }
    // Moves past every level's block: with 4 times, width 6 and 3 levels, a block is 24 doubles
    // and base grows by 72.
    base += store.level_count * block;
  }
}

void set_group_value_slot(StepSettings* settings, DesignRoom* design, int32_t slot, int32_t level) {
  DirectAdjustmentRequest* request = settings->diradj_request;
  const LevelRawValue& value = design->model_design->classes[request->group_class_var].raw_values[level];
  GroupValueSlot& target = request->group_value_slots[slot];
  // A slot without a text buffer takes the level's number.
  if (target.text == nullptr) {
    target.number = value.number;
    return;
  }
  std::memset(target.text, ' ', static_cast<size_t>(target.length));
  // The clamp keeps the copy inside the slot: a value of 12 bytes in a slot of 8 is cut to 8, and
  // a negative length copies nothing.
  std::memcpy(target.text, value.text, static_cast<size_t>(std::clamp(value.length, 0, target.length)));
}

void set_stratum_values(StepSettings* settings, PreparedData* data, const StratumNode* stratum) {
  unpack_stratum_key(settings, stratum, nullptr, reinterpret_cast<char*>(data->strata_value_area));
}
