/*
 * Cuts a stratum's observations into nearly equal chunks and gives each a private copy of the pass
 * context whose statistics go to its own slice of one array of doubles. A caller sizes the slices
 * with chunk_statistics_doubles, prepares each chunk with start_chunk_statistics, sums through the
 * chunk's pass and then folds the results in with add_chunk_statistics. Floating-point sums depend
 * on their order, so both the boundaries and the order of folding shape the result.
 */
#include "dataprep/chunk_statistics.h"

#include <algorithm>

#include "frontend/ground/procedure_state.h"

namespace {

// The fewest observations a chunk holds (a stratum with fewer is one
// chunk); the most chunks are enough to keep every thread busy.
constexpr int64_t kChunkObservations = 16384;

int32_t summed_columns(const PassContext& pass) { return pass.design_columns + pass.settings->has_offset; }
int32_t summed_numerics(const PassContext& pass) { return pass.numeric_count + pass.settings->has_offset; }

}  // namespace

int32_t statistics_chunk_count(int64_t observations) {
  // Rounds up: 40000 observations give 56383 / 16384 = 3 chunks, and an empty stratum gives 0,
  // which the clamp raises to 1.
  const int64_t chunks = (observations + kChunkObservations - 1) / kChunkObservations;
  return static_cast<int32_t>(std::clamp<int64_t>(chunks, 1, kMostStatisticsChunks));
}

int64_t statistics_chunk_first(int64_t observations, int32_t chunks, int32_t chunk) {
  // Multiplying before dividing spreads the remainder: 40000 observations in 3 chunks start at 0,
  // 13333 and 26666, and chunk 3 gives exactly 40000, so neighbours meet without gap or overlap.
  return observations * chunk / chunks;
}

// Five per summed column, the numeric sums and weight sums, two per CLASS
// level slot.
int64_t chunk_statistics_doubles(const StepSettings* settings, const DesignRoom* design, const PreparedData* data) {
  const int64_t columns = design->model.design->column_count + settings->has_offset;
  const int64_t numerics = design->model_design->continuous_count;
  // Must match the slices start_chunk_statistics lays out: 4 design columns, an offset, 3 numerics
  // and 6 level slots take 25 + 6 + 1 + 12 = 44.
  return 5 * columns + 2 * numerics + settings->has_offset + 2 * static_cast<int64_t>(data->level_slot_count);
}

void start_chunk_statistics(ChunkStatistics& chunk, const PassContext& pass, double* sums) {
  const int32_t n = summed_columns(pass);
  chunk.node = StratumNode{};
  chunk.data = *pass.data;
  chunk.pass = pass;
  // These pointers lead into `chunk` itself, so it must stay at its address while its pass is in
  // use.
  chunk.pass.node = &chunk.node;
  chunk.pass.data = &chunk.data;
  chunk.data.column_sd = sums;
  chunk.data.column_max = sums + n;
  chunk.data.column_min = sums + 2 * n;
  chunk.data.column_absmax = sums + 3 * n;
  chunk.node.design_means = sums + 4 * n;
  chunk.node.numeric_means = sums + 5 * n;
  double* numeric_weight_sums = chunk.node.numeric_means + summed_numerics(pass);
  // A null pointer stays null, which add_chunk_statistics relies on to skip these sums; their room
  // is reserved either way.
  if (pass.numeric_weight_sums != nullptr) chunk.pass.numeric_weight_sums = numeric_weight_sums;
  chunk.data.level_freq = numeric_weight_sums + pass.numeric_count;
  chunk.data.level_weight = chunk.data.level_freq + pass.data->level_slot_count;
  // The numeric sums directly follow the design sums, so one fill clears both.
  std::fill(chunk.node.design_means, chunk.node.design_means + n + summed_numerics(pass), 0.0);
  reset_stratum_statistics(chunk.pass);
}

void add_chunk_statistics(PassContext& pass, const ChunkStatistics& chunk) {
  StratumNode* node = pass.node;
  PreparedData* data = pass.data;
  node->freq_sum += chunk.node.freq_sum;
  node->weight_sum += chunk.node.weight_sum;
  node->event_freq += chunk.node.event_freq;
  node->missing_event_freq += chunk.node.missing_event_freq;
  node->largest_time = std::max(node->largest_time, chunk.node.largest_time);
  node->deleted_count += chunk.node.deleted_count;
  node->negative_time_count += chunk.node.negative_time_count;
  pass.largest_event_freq = std::max(pass.largest_event_freq, chunk.pass.largest_event_freq);
  for (int32_t j = 0; j < summed_columns(pass); ++j) {
    node->design_means[j] += chunk.node.design_means[j];
    data->column_sd[j] += chunk.data.column_sd[j];
    if (chunk.data.column_max[j] > data->column_max[j]) data->column_max[j] = chunk.data.column_max[j];
    if (chunk.data.column_min[j] < data->column_min[j]) data->column_min[j] = chunk.data.column_min[j];
    if (data->column_absmax[j] < chunk.data.column_absmax[j]) data->column_absmax[j] = chunk.data.column_absmax[j];
  }
  if (pass.numeric_means_wanted)
    for (int32_t j = 0; j < summed_numerics(pass); ++j) node->numeric_means[j] += chunk.node.numeric_means[j];
  if (pass.numeric_weight_sums != nullptr)
    for (int32_t j = 0; j < pass.numeric_count; ++j) pass.numeric_weight_sums[j] += chunk.pass.numeric_weight_sums[j];
  for (int32_t j = 0; j < data->level_slot_count; ++j) {
    data->level_freq[j] += chunk.data.level_freq[j];
    data->level_weight[j] += chunk.data.level_weight[j];
  }
}
