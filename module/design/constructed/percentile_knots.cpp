// Percentile rule (the "averaged" empirical quantile): with N sorted values
// x_1 <= ... <= x_N (under FREQ, each value repeated by its frequency) and
// t = p N, j = floor(t): the knot is x_(j+1), or (x_j + x_(j+1)) / 2 when t
// is whole; x_1 below and x_N above the range.
#include "design/constructed/percentile_knots.h"

#include <algorithm>
#include <cmath>

#include "design/constructed/constructed_records.h"
#include "design/constructed/observation_values.h"
#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/levels/design_context.h"
#include "host/host_entries.h"
#include "host/host_sort.h"
#include "missing_values.h"

namespace {

// t counts as whole within this distance, and j is floor(t + it).
constexpr double kWholeTolerance = 1.110223024625157e-13;
constexpr int64_t kSortBufferRecords = 10000;
constexpr double kPercent = 100;

int32_t record_length(const DesignContext* context) { return context->freq != nullptr ? 16 : 8; }

// A failed file operation: every file goes, the status is reported and the
// step ends.
void check_file(PercentileFiles* files, HostStatus status, const char* failed) {
  files->status = status;
  if (status >= 0) return;
  release_percentile_files(files);
  host_report_status(0, status);
  host_write_message(kCatalogueProcedure, kMsgKnotFileFailed, failed);
  host_end_step(kCodeFileFailure, 0);
}

void mark_percentile_variables(const DesignModel* design, int32_t* marks) {
  for (int32_t i = 0; i < design->entry_count; ++i) {
    const ConstructedEffectEntry& e = design->entries[i];
    if (e.kind != kKindSpline || e.is_primary == 0 || e.spline == nullptr) continue;
    if (e.spline->knot_method != kKnotsPercentiles) continue;
    for (int32_t k = 0; k < e.variable_count; ++k) marks[e.numeric_indices[k]] = 1;
  }
}

bool usable_count(const double* value) { return value == nullptr || (!is_missing(*value) && *value > 0); }

// Writes the current observation's record to every value file; false when
// the observation is not used.
bool write_observation(DesignContext* context, PercentileFiles* files, double* responses) {
  double weight = 1;
  double frequency = 1;
  double* weight_slot = context->weights != nullptr ? &weight : nullptr;
  double* frequency_slot = context->freq != nullptr ? &frequency : nullptr;
  if (load_observation_values(context, responses, weight_slot, frequency_slot) != 0) return false;
  if (!usable_count(weight_slot)) return false;
  if (frequency_slot != nullptr) {
    if (is_missing(frequency)) return false;
    frequency = std::floor(frequency);
    if (!(frequency > 0)) return false;
    files->frequency_sum += frequency;
  }
  for (int32_t k = 0; k < files->variable_count; ++k) {
    const double record[2] = {context->values[files->variables[k]], frequency};
    check_file(files, host_utility_write(files->value_files[k], record, record_length(context)), "written");
  }
  files->observation_count += 1;
  return true;
}

void sort_value_files(const DesignContext* context, PercentileFiles* files) {
  const int32_t length = record_length(context);
  const int64_t count = static_cast<int64_t>(files->observation_count);
  auto* buffer =
      allocate_array<char>(design_global_pool(), static_cast<double>(std::min(count, kSortBufferRecords)) * length);
  const SortKey key{0, 8, kSortKeyDouble, kSortAscending, 0};
  for (int32_t k = 0; k < files->variable_count; ++k) {
    check_file(files, host_utility_reset(files->value_files[k], kUtilityRewind), "rewound");
    check_file(files, host_utility_reset(files->sorted_files[k], kUtilityRewind), "rewound");
    check_file(files, sort_utility_file(files->value_files[k], files->sorted_files[k], length, count, &key, 1, buffer),
               "sorted");
  }
  pool_free(design_global_pool(), buffer);
}

void read_record(PercentileFiles* files, UtilityHandle file, double* record, int32_t length) {
  check_file(files, host_utility_read(file, record, length), "read");
}

// The knot from x_j, x_(j+1) and whether t was whole.
double knot_of(double xj, double xj1, bool whole) { return whole ? (xj + xj1) / 2 : xj1; }

}  // namespace

int32_t prepare_percentile_data(DesignContext* context, PercentileFiles* files) {
  *files = PercentileFiles{};
  const DesignModel* design = context->design;
  HostPool* pool = design_global_pool();
  auto* marks = allocate_array<int32_t>(pool, design->continuous_count);
  mark_percentile_variables(design, marks);
  int32_t count = 0;
  for (int32_t k = 0; k < design->continuous_count; ++k) count += marks[k];
  if (count == 0) {
    pool_free(pool, marks);
    return 0;
  }
  files->slot_map = marks;
  files->variables = allocate_array<int32_t>(pool, count);
  for (int32_t k = 0; k < design->continuous_count; ++k)
    if (marks[k] != 0) {
      files->slot_map[k] = files->variable_count;
      files->variables[files->variable_count++] = k;
    }
  files->value_files = allocate_array<UtilityHandle>(pool, count);
  files->sorted_files = allocate_array<UtilityHandle>(pool, count);
  for (int32_t k = 0; k < count; ++k) {
    check_file(files, host_utility_open(&files->value_files[k], nullptr), "opened");
    check_file(files, host_utility_open(&files->sorted_files[k], nullptr), "opened");
  }

  auto* responses = allocate_array<double>(pool, context->response_count);
  int32_t status = context_rewind(context, nullptr, nullptr);
  while (status == 0 && context_next_observation(context, nullptr, nullptr) != 0)
    write_observation(context, files, responses);
  pool_free(pool, responses);
  // Partial data never gives knots: a failed restart or read is a failure.
  if (status != 0 || context->read_failed != 0 || files->observation_count == 0) {
    release_percentile_files(files);
    return 1;
  }
  sort_value_files(context, files);
  return 0;
}

void place_percentile_knots(const DesignContext* context, PercentileFiles* files, const SplineSpec& spec,
                            int32_t variable, double* knots) {
  const int32_t slot = files->slot_map[variable];
  UtilityHandle file = files->sorted_files[slot];
  const bool with_freq = context->freq != nullptr;
  const int32_t length = record_length(context);
  const double n = files->frequency_sum != 0 ? files->frequency_sum : files->observation_count;
  check_file(files, host_utility_reset(file, kUtilityRewind), "rewound");
  // Under FREQ the records are read once, front to back, across the knots.
  double record[2] = {0, 0};
  double previous = 0;
  double before = 0;  // frequencies of the records before the current one
  bool have_record = false;
  bool ended = false;
  const int64_t records = static_cast<int64_t>(files->observation_count);
  int64_t read = 0;
  for (int32_t k = 0; k < spec.knot_count; ++k) {
    const double p = spec.percentile_form == kPercentileCount ? (k + 1.0) / (spec.knot_count + 1.0)
                                                             : spec.percentile_list[k] / kPercent;
    const double t = p * n;
    const double j = std::floor(t + kWholeTolerance);
    const bool whole = std::fabs(t - j) <= kWholeTolerance;
    if (!with_freq) {
      double pair[2];
      if (j <= 0) {
        check_file(files, host_utility_seek(file, 0), "positioned");
        read_record(files, file, pair, 8);
        knots[k] = pair[0];
      } else if (j >= n) {
        check_file(files, host_utility_seek(file, 8 * (n - 1)), "positioned");
        read_record(files, file, pair, 8);
        knots[k] = pair[0];
      } else {
        check_file(files, host_utility_seek(file, 8 * (j - 1)), "positioned");
        read_record(files, file, pair, 16);
        knots[k] = knot_of(pair[0], pair[1], whole);
      }
      continue;
    }
    // The record holding x_(j+1) is the first whose cumulative frequency
    // exceeds j; x_j lies in it too unless the records before it already
    // hold j values.
    while (!ended && !(have_record && before + record[1] > j)) {
      if (read == records) {
        ended = true;
        break;
      }
      if (have_record) {
        before += record[1];
        previous = record[0];
      }
      read_record(files, file, record, length);
      ++read;
      have_record = true;
    }
    if (ended) {
      knots[k] = record[0];
      continue;
    }
    const double xj = before < j || before == 0 ? record[0] : previous;
    knots[k] = knot_of(xj, record[0], whole);
  }
}

void release_percentile_files(PercentileFiles* files) {
  HostPool* pool = design_global_pool();
  for (int32_t k = 0; k < files->variable_count; ++k) {
    for (UtilityHandle* slot : {&files->value_files[k], &files->sorted_files[k]})
      if (*slot != nullptr) {
        [[maybe_unused]] const HostStatus ignored = host_utility_release(*slot, 1);  // the files are scratch
        *slot = nullptr;
      }
  }
  pool_free(pool, files->value_files);
  pool_free(pool, files->sorted_files);
  pool_free(pool, files->variables);
  pool_free(pool, files->slot_map);
  *files = PercentileFiles{};
}
