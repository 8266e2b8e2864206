// The counts, sums, means and column statistics of one stratum, summed over
// its accepted observations with the weight w = FREQ x WEIGHT.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "dataprep/group_files.h"
#include "dataprep/pass_context.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/procedure_state.h"
#include "host/number_routines.h"
#include "missing_values.h"
#include "numeric/record_kernels.h"
#include "numeric/vector_kernels.h"

namespace {

// Starting value for the column minima and, negated, the maxima, so that the first value met
// replaces it. A column without values keeps it.
constexpr double kLargestDouble = 1.7976931348623157e308;
// Weight sums at or below this are treated as none: no mean is formed.
constexpr double kSmallestWeightSum = 1.491668147e-154;

// Columns `first` to `first` + `count` of one observation (`values`, one
// per column) into the stratum's sums, sums of squares, largest, smallest
// and largest absolute values; missing values take no part.
void add_columns(PreparedData* data, StratumNode* node, int32_t first, int32_t count, const double* values,
                 double w) {
  // Until finish_stratum_statistics runs, `design_means` holds weighted sums and `column_sd`
  // weighted sums of squares, not means and deviations.
  add_column_statistics(values, count, w, node->design_means + first, data->column_sd + first,
                        data->column_max + first, data->column_min + first, data->column_absmax + first);
}

// The level slots of the class variables lie end to end. With 3 and 2 levels, level 1 of the
// second variable is slot 3 + 1 = 4. A level out of range adds nothing, but the slot base still
// moves on.
void add_level_sums(PassContext& pass, const AcceptedObservation& obs) {
  const DesignModel* design = pass.design->model.design;
  int32_t slot = 0;
  for (int32_t i = 0; i < design->class_count; ++i) {
    const int32_t level = obs.levels[i];
    if (level >= 0 && level < design->classes[i].level_count) {
      pass.data->level_freq[slot + level] += obs.freq;
      pass.data->level_weight[slot + level] += obs.w;
    }
    slot += design->classes[i].level_count;
  }
}

void add_numeric_means(PassContext& pass, const AcceptedObservation& obs) {
  StratumNode* node = pass.node;
  // Here a missing value is skipped for its own variable only, so each variable needs its own
  // weight sum as divisor. Otherwise the stratum's `weight_sum` serves them all.
  const bool per_variable = pass.settings->program_reads_time;
  for (int32_t j = 0; j < pass.numeric_count; ++j) {
    const double x = obs.numeric[j];
    if (per_variable) {
      if (is_missing(x)) continue;
      pass.numeric_weight_sums[j] += obs.w;
    }
    node->numeric_means[j] += obs.w * x;
  }
  if (pass.settings->has_offset) node->numeric_means[pass.numeric_count] += obs.w * obs.offset;
}

// The rows carry no labels, so whatever reads the file must follow this order and know the column
// and slot counts. The two level rows are written only when the design has class variables.
void append_summary_rows(DesignRoom* design, PreparedData* data, int32_t columns) {
  const int64_t bytes = 8 * static_cast<int64_t>(columns);
  write_group_file(data->stratum_summary_file, data->column_sd, bytes);
  write_group_file(data->stratum_summary_file, data->column_max, bytes);
  write_group_file(data->stratum_summary_file, data->column_min, bytes);
  if (design->model.design->class_count == 0) return;
  const int64_t level_bytes = 8 * static_cast<int64_t>(data->level_slot_count);
  write_group_file(data->stratum_summary_file, data->level_freq, level_bytes);
  write_group_file(data->stratum_summary_file, data->level_weight, level_bytes);
}

}  // namespace

// Must run before a stratum's first observation, because these arrays belong to the data and still
// hold the previous stratum's results. The offset, if there is one, takes the slot after the
// design columns: 5 columns and an offset make n = 6.
void reset_stratum_statistics(PassContext& pass) {
  const int32_t n = pass.design_columns + pass.settings->has_offset;
  std::fill(pass.data->column_sd, pass.data->column_sd + n, 0.0);
  std::fill(pass.data->column_max, pass.data->column_max + n, -kLargestDouble);
  std::fill(pass.data->column_min, pass.data->column_min + n, kLargestDouble);
  std::fill(pass.data->column_absmax, pass.data->column_absmax + n, 0.0);
  std::fill(pass.data->level_freq, pass.data->level_freq + pass.data->level_slot_count, 0.0);
  std::fill(pass.data->level_weight, pass.data->level_weight + pass.data->level_slot_count, 0.0);
  if (pass.numeric_weight_sums != nullptr)
    std::fill(pass.numeric_weight_sums, pass.numeric_weight_sums + pass.numeric_count, 0.0);
  pass.largest_event_freq = 0;
  // The counts are cleared only when this pass makes them; otherwise those already in the node
  // stand.
  if (pass.counts_rejections) pass.node->deleted_count = pass.node->negative_time_count = 0;
}

void add_observation_sums(PassContext& pass, const AcceptedObservation& obs) {
  StratumNode* node = pass.node;
  if (pass.design->model.design->class_count > 0) add_level_sums(pass, obs);
  if (pass.numeric_means_wanted) add_numeric_means(pass, obs);
  node->freq_sum += obs.freq;
  node->weight_sum += obs.w;
  // Events with an incomplete design row are counted apart, but both kinds enter
  // `largest_event_freq`.
  if (obs.event) {
    if (obs.row_missing)
      node->missing_event_freq += obs.freq;
    else
      node->event_freq += obs.freq;
    pass.largest_event_freq = std::max(pass.largest_event_freq, obs.freq);
  }
  node->largest_time = std::max(node->largest_time, obs.time);
}

void add_observation_statistics(PassContext& pass, const AcceptedObservation& obs) {
  add_observation_sums(pass, obs);
  add_columns(pass.data, pass.node, 0, pass.design_columns, obs.row, obs.w);
  if (pass.settings->has_offset) add_columns(pass.data, pass.node, pass.design_columns, 1, &obs.offset, obs.w);
  // The Zellner prior's precision is Tau X'X, X'X the sum of w x x' over
  // the observations whose design row is complete (uncentred).
  if (pass.settings->bayes != nullptr && pass.settings->bayes->zellner != nullptr && !obs.row_missing)
    packed_rank1_update(obs.row, pass.design_columns, obs.w, pass.settings->bayes->zellner->xtx);
}

// Does the column part of add_observation_statistics for `count` records at once, `layout.length`
// doubles apart, with one weight each. Frequencies, weight sums, level sums and numeric means are
// not added here; they come from add_observation_sums.
void add_records_column_statistics(PassContext& pass, const RiskSetRecord& layout, const double* records,
                                   const double* w, int32_t count) {
  PreparedData* data = pass.data;
  StratumNode* node = pass.node;
  const int32_t d = pass.design_columns;
  assert(layout.value_count == d);
  add_records_column_statistics(records + layout.values, layout.length, w, count, d, node->design_means,
                                data->column_sd, data->column_max, data->column_min, data->column_absmax);
  if (pass.settings->has_offset)
    add_records_column_statistics(records + layout.offset, layout.length, w, count, 1, node->design_means + d,
                                  data->column_sd + d, data->column_max + d, data->column_min + d,
                                  data->column_absmax + d);
}

// Call once per stratum, after its last observation: sums are turned into means and deviations in
// place, so a second call would divide again.
void finish_stratum_statistics(PassContext& pass) {
  StratumNode* node = pass.node;
  const int32_t n = pass.design_columns + pass.settings->has_offset;
  const double missing = make_missing_value(kMissingOrdinary);
  for (int32_t j = 0; j < n; ++j) {
    const double mean = node->weight_sum > 0 ? node->design_means[j] / node->weight_sum : 0.0;
    node->design_means[j] = mean;
    // The divisor below is `freq_sum` - 1, so a total frequency of 1 or less gives a missing
    // deviation.
    if (node->freq_sum <= 1) {
      pass.data->column_sd[j] = missing;
      continue;
    }
    // The sum of squares about the mean, from the raw sums. Values 1, 2, 3 with weight 1 give 14 -
    // 3 x 2 x 2 = 2, and sqrt(2 / (3 - 1)) = 1.
    const double v = pass.data->column_sd[j] - node->weight_sum * mean * mean;
    // Rounding can leave v slightly below zero when a column is constant; it then gives 0 instead
    // of the root of a negative number.
    pass.data->column_sd[j] = v > 0 ? std::sqrt(v / (node->freq_sum - 1)) : 0.0;
  }
  // Must follow the loop, since `column_sd` holds deviations only from then on. The offset's
  // column is not written.
  if (pass.settings->simple && pass.settings->strata_var_count > 0) append_summary_rows(pass.design, pass.data, pass.design_columns);
  if (!pass.numeric_means_wanted) return;
  for (int32_t j = 0; j < pass.numeric_count; ++j) {
    const double divisor = pass.numeric_weight_sums != nullptr ? pass.numeric_weight_sums[j] : node->weight_sum;
    if (divisor > kSmallestWeightSum) node->numeric_means[j] /= divisor;
  }
  // The offset is summed for every observation without a missing test, so its divisor is the
  // stratum's `weight_sum` even when the variables have their own.
  if (pass.settings->has_offset && node->weight_sum > kSmallestWeightSum)
    node->numeric_means[pass.numeric_count] /= node->weight_sum;
}
