#include "dataprep/chunked_held_pass.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>
#include <new>

#include "dataprep/observation_block.h"
#include "dataprep/pass_context.h"
#include "dataprep/risk_set_pass.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/procedure_state.h"
#include "host/fit_workers.h"
#include "host/pools.h"

namespace {

// The fewest observations a chunk holds (a stratum with fewer is one
// chunk), and the most chunks: enough to keep every thread busy.
constexpr int64_t kChunkObservations = 16384;
constexpr int32_t kMostChunks = 64;

// One chunk: its statistics, summed through a context of its own that
// points at them, and what its records leave to settle with the chunks
// beside it.
struct Chunk {
  StratumNode node;
  PreparedData data;
  PassContext pass;
  char* records;             // its records are made from here: its first observation's place
  int32_t made;
  int32_t first_closing;     // the record that closes its first time; -1 when the chunk ends inside that time
  double first_time;
  double last_time;
  bool last_event;
  bool event_seen;           // an event of its last time before its last record
};

struct ChunkJob {
  const RiskSetRecord* layout;
  const PreparedData* data;
  Chunk* chunks;
  int64_t observations;
  int32_t count;
  std::atomic<int32_t> next_chunk;
};

int32_t summed_columns(const PassContext& pass) { return pass.design_columns + pass.settings->has_offset; }
int32_t summed_numerics(const PassContext& pass) { return pass.numeric_count + pass.settings->has_offset; }

// The doubles of a chunk's statistics: five per summed column, the numeric
// sums, two per CLASS level slot.
int64_t chunk_doubles(const PassContext& pass) {
  return 5 * static_cast<int64_t>(summed_columns(pass)) + summed_numerics(pass) + 2 * static_cast<int64_t>(pass.data->level_slot_count);
}

void start_chunk(Chunk& chunk, const PassContext& pass, double* sums, char* records) {
  const int32_t n = summed_columns(pass);
  chunk.node = StratumNode{};
  chunk.data = *pass.data;
  chunk.pass = pass;
  chunk.pass.node = &chunk.node;
  chunk.pass.data = &chunk.data;
  chunk.data.column_sd = sums;
  chunk.data.column_max = sums + n;
  chunk.data.column_min = sums + 2 * n;
  chunk.data.column_absmax = sums + 3 * n;
  chunk.node.design_means = sums + 4 * n;
  chunk.node.numeric_means = sums + 5 * n;
  chunk.data.level_freq = chunk.node.numeric_means + summed_numerics(pass);
  chunk.data.level_weight = chunk.data.level_freq + pass.data->level_slot_count;
  std::fill(chunk.node.design_means, chunk.node.design_means + n + summed_numerics(pass), 0.0);
  reset_stratum_statistics(chunk.pass);
  chunk.records = records;
  chunk.made = 0;
  chunk.first_closing = -1;
  chunk.first_time = chunk.last_time = 0;
  chunk.last_event = chunk.event_seen = false;
}

void make_chunk(const ChunkJob& job, int32_t index) {
  Chunk& chunk = job.chunks[index];
  const RiskSetRecord& layout = *job.layout;
  const int64_t bytes = 8 * static_cast<int64_t>(layout.length);
  const int64_t end = held_pass_chunk_first(job.observations, job.count, index + 1);
  TieCoder ties;
  double* pending = nullptr;
  for (int64_t k = held_pass_chunk_first(job.observations, job.count, index); k < end; ++k) {
    double* observation = observation_in_block(job.data, k);
    AcceptedObservation obs{};
    if (!accept_observation(chunk.pass, observation, &obs)) continue;
    add_observation_statistics(chunk.pass, obs);
    auto* place = reinterpret_cast<double*>(chunk.records + chunk.made * bytes);
    make_pass_record(layout, job.data, observation, obs, place);
    if (pending == nullptr) {
      chunk.first_time = obs.time;
    } else {
      if (chunk.first_closing < 0 && chunk.last_time > obs.time) chunk.first_closing = chunk.made - 1;
      pending[layout.status] = ties.settle(chunk.last_time, chunk.last_event, &obs.time);
    }
    pending = place;
    chunk.last_time = obs.time;
    chunk.last_event = obs.event;
    ++chunk.made;
  }
  chunk.event_seen = ties.event_seen;
}

void make_claimed_chunks(SharedFitWork& share) {
  auto& job = *static_cast<ChunkJob*>(share.job);
  for (int32_t c; (c = job.next_chunk.fetch_add(1)) < job.count;) make_chunk(job, c);
}

// Moves each chunk's records down to follow those before it, in chunk
// order: a chunk's records move to or below where they were made, and
// never beyond the first observation of the next chunk. Settles the codes
// a chunk could not: the record that ended the chunk before, by this
// chunk's first time, and the record that closes this chunk's first time,
// by the events of that time in the chunks before.
int32_t join_chunks(const Chunk* chunks, int32_t count, const RiskSetRecord& layout, char* records) {
  const int64_t bytes = 8 * static_cast<int64_t>(layout.length);
  TieCoder ties;
  double* pending = nullptr;
  double pending_time = 0;
  bool pending_event = false;
  int64_t made = 0;
  for (int32_t c = 0; c < count; ++c) {
    const Chunk& chunk = chunks[c];
    if (chunk.made == 0) continue;
    char* place = records + made * bytes;
    assert(place <= chunk.records);
    if (place != chunk.records) std::memmove(place, chunk.records, chunk.made * bytes);
    if (pending != nullptr) pending[layout.status] = ties.settle(pending_time, pending_event, &chunk.first_time);
    if (chunk.first_closing >= 0) {
      double& code = reinterpret_cast<double*>(place + chunk.first_closing * bytes)[layout.status];
      if (ties.event_seen && code == static_cast<double>(kRecordCensored)) code = kRecordClosingCensored;
      ties.event_seen = chunk.event_seen;
    } else {
      ties.event_seen = ties.event_seen || chunk.event_seen;
    }
    made += chunk.made;
    pending = reinterpret_cast<double*>(records + (made - 1) * bytes);
    pending_time = chunk.last_time;
    pending_event = chunk.last_event;
  }
  if (pending != nullptr) pending[layout.status] = ties.settle(pending_time, pending_event, nullptr);
  return static_cast<int32_t>(made);
}

// Adds a chunk's statistics to the stratum's; the largest and smallest
// values are taken as add_observation_statistics takes them, the earlier
// of equal values kept.
void add_chunk_statistics(PassContext& pass, const Chunk& chunk) {
  StratumNode* node = pass.node;
  PreparedData* data = pass.data;
  node->freq_sum += chunk.node.freq_sum;
  node->weight_sum += chunk.node.weight_sum;
  node->event_freq += chunk.node.event_freq;
  node->missing_event_freq += chunk.node.missing_event_freq;
  node->largest_time = std::max(node->largest_time, chunk.node.largest_time);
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
  for (int32_t j = 0; j < data->level_slot_count; ++j) {
    data->level_freq[j] += chunk.data.level_freq[j];
    data->level_weight[j] += chunk.data.level_weight[j];
  }
}

}  // namespace

int32_t held_pass_chunk_count(int64_t observations) {
  const int64_t chunks = (observations + kChunkObservations - 1) / kChunkObservations;
  return static_cast<int32_t>(std::clamp<int64_t>(chunks, 1, kMostChunks));
}

int64_t held_pass_chunk_first(int64_t observations, int32_t chunks, int32_t chunk) {
  return observations * chunk / chunks;
}

bool held_pass_shares(const PassContext& pass, bool entries_wanted) {
  const StepSettings* settings = pass.settings;
  const bool zellner = settings->bayes != nullptr && settings->bayes->zellner != nullptr;
  return pass.mode == 0 && pass.rows_are_values && !entries_wanted && settings->random_spec == nullptr && !zellner;
}

int32_t run_held_pass_in_chunks(PassContext& pass, const RiskSetRecord& layout, char* records, FitState* fit) {
  const int64_t observations = pass.node->obs_read;
  const int32_t count = held_pass_chunk_count(observations);
  const double bytes = static_cast<double>(count) * (sizeof(Chunk) + 8.0 * static_cast<double>(chunk_doubles(pass)));
  if (bytes > INT_MAX) return -1;
  HostPool* pool = pass.ledger->work_pool;
  void* memory = pool_alloc(pool, static_cast<int32_t>(bytes), kPoolMayFail);
  if (memory == nullptr) return -1;
  // The records are made where the observations are read: none goes
  // beyond an observation not read yet.
  assert(records <= reinterpret_cast<char*>(observation_in_block(pass.data, 0)));
  auto* chunks = static_cast<Chunk*>(memory);
  auto* sums = reinterpret_cast<double*>(chunks + count);
  ChunkJob job{&layout, pass.data, chunks, observations, count, {0}};
  for (int32_t c = 0; c < count; ++c) {
    new (chunks + c) Chunk;
    const int64_t first = held_pass_chunk_first(observations, count, c);
    start_chunk(chunks[c], pass, sums + c * chunk_doubles(pass), reinterpret_cast<char*>(observation_in_block(pass.data, first)));
  }
  const int32_t helpers = helpers_for_items(count);
  if (helpers == 0) {
    SharedFitWork alone{&job, {false}};
    make_claimed_chunks(alone);
  } else {
    share_fit_work(&fit->fit_workers, pass.ledger->step_pool, &make_claimed_chunks, &job, helpers);
  }
  const int32_t made = join_chunks(chunks, count, layout, records);
  for (int32_t c = 0; c < count; ++c) add_chunk_statistics(pass, chunks[c]);
  pool_free(pool, memory);
  return made;
}
