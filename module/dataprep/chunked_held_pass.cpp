#include "dataprep/chunked_held_pass.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>

#include "dataprep/chunk_statistics.h"
#include "dataprep/final_copy.h"
#include "dataprep/observation_block.h"
#include "dataprep/pass_context.h"
#include "dataprep/risk_set_pass.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/procedure_state.h"
#include "host/fit_workers.h"
#include "host/pools.h"

namespace {

// One chunk: its statistics, and what its records leave to settle with the
// chunks beside it.
struct Chunk {
  ChunkStatistics statistics;
  char* records;             // its records are made from here (its first observation's place)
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
  int64_t first;             // the stratum's first observation in the block
  int64_t observations;
  int32_t count;
  std::atomic<int32_t> next_chunk;
};

// Records whose column statistics are added at a time, while they are in
// the cache.
constexpr int32_t kStatisticsRun = 32;

void make_chunk(const ChunkJob& job, int32_t index) {
  Chunk& chunk = job.chunks[index];
  PassContext& pass = chunk.statistics.pass;
  const RiskSetRecord& layout = *job.layout;
  const int64_t bytes = 8 * static_cast<int64_t>(layout.length);
  const int64_t end = statistics_chunk_first(job.observations, job.count, index + 1);
  TieCoder ties;
  double* pending = nullptr;
  // The weights of the records made since the last statistics were added.
  double run_weights[kStatisticsRun];
  int32_t run_first = 0;
  // Filled anew by each acceptance: every field a record is made from is
  // set for each observation accepted (cleared once, not per observation).
  AcceptedObservation obs{};
  const auto add_run = [&] {
    const auto* first = reinterpret_cast<const double*>(chunk.records + run_first * bytes);
    add_records_column_statistics(pass, layout, first, run_weights, chunk.made - run_first);
    run_first = chunk.made;
  };
  for (int64_t k = statistics_chunk_first(job.observations, job.count, index); k < end; ++k) {
    double* observation = observation_in_block(job.data, job.first + k);
    if (!accept_observation(pass, observation, &obs)) continue;
    add_observation_sums(pass, obs);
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
    run_weights[chunk.made - run_first] = obs.w;
    ++chunk.made;
    if (chunk.made - run_first == kStatisticsRun) add_run();
  }
  if (chunk.made > run_first) add_run();
  chunk.event_seen = ties.event_seen;
}

void make_claimed_chunks(SharedFitWork& share) {
  auto& job = *static_cast<ChunkJob*>(share.job);
  for (int32_t c; (c = job.next_chunk.fetch_add(1)) < job.count;) make_chunk(job, c);
}

// Settles the codes a chunk could not: the record that
// ended the chunk before, by this chunk's first time, and the record that
// closes this chunk's first time, by the events of that time in the chunks
// before.
void settle_chunk_ends(const Chunk* chunks, int32_t count, const RiskSetRecord& layout) {
  const int64_t bytes = 8 * static_cast<int64_t>(layout.length);
  TieCoder ties;
  double* pending = nullptr;
  double pending_time = 0;
  bool pending_event = false;
  for (int32_t c = 0; c < count; ++c) {
    const Chunk& chunk = chunks[c];
    if (chunk.made == 0) continue;
    if (pending != nullptr) pending[layout.status] = ties.settle(pending_time, pending_event, &chunk.first_time);
    if (chunk.first_closing >= 0) {
      double& code = reinterpret_cast<double*>(chunk.records + chunk.first_closing * bytes)[layout.status];
      if (ties.event_seen && code == static_cast<double>(kRecordCensored)) code = kRecordClosingCensored;
      ties.event_seen = chunk.event_seen;
    } else {
      ties.event_seen = ties.event_seen || chunk.event_seen;
    }
    pending = reinterpret_cast<double*>(chunk.records + (chunk.made - 1) * bytes);
    pending_time = chunk.last_time;
    pending_event = chunk.last_event;
  }
  if (pending != nullptr) pending[layout.status] = ties.settle(pending_time, pending_event, nullptr);
}

}  // namespace

bool held_pass_shares(const PassContext& pass, bool entries_wanted) {
  const StepSettings* settings = pass.settings;
  const bool zellner = settings->bayes != nullptr && settings->bayes->zellner != nullptr;
  return pass.mode == 0 && pass.rows_are_values && !entries_wanted && settings->random_spec == nullptr && !zellner;
}

int32_t run_held_pass_in_chunks(PassContext& pass, const RiskSetRecord& layout, int64_t first_held, FitState* fit,
                                RecordRun* runs) {
  const int64_t observations = pass.node->obs_read;
  const int32_t count = statistics_chunk_count(observations);
  const int64_t doubles = chunk_statistics_doubles(pass.settings, pass.design, pass.data);
  const double bytes = static_cast<double>(count) * (sizeof(Chunk) + 8.0 * static_cast<double>(doubles));
  if (bytes > INT_MAX) return -1;
  HostPool* pool = pass.ledger->work_pool;
  void* memory = pool_alloc(pool, static_cast<int32_t>(bytes), kPoolMayFail);
  if (memory == nullptr) return -1;
  auto* chunks = static_cast<Chunk*>(memory);
  auto* sums = reinterpret_cast<double*>(chunks + count);
  ChunkJob job{&layout, pass.data, chunks, first_held, observations, count, {0}};
  for (int32_t c = 0; c < count; ++c) {
    Chunk& chunk = *new (chunks + c) Chunk{};
    start_chunk_statistics(chunk.statistics, pass, sums + c * doubles);
    const int64_t first = statistics_chunk_first(observations, count, c);
    chunk.records = reinterpret_cast<char*>(observation_in_block(pass.data, first_held + first));
    chunk.first_closing = -1;
  }
  const int32_t helpers = helpers_for_items(count);
  if (helpers == 0) {
    SharedFitWork alone{&job, {false}};
    make_claimed_chunks(alone);
  } else {
    share_fit_work(&fit->fit_workers, pass.ledger->step_pool, &make_claimed_chunks, &job, helpers);
  }
  settle_chunk_ends(chunks, count, layout);
  for (int32_t c = 0; c < count; ++c) {
    add_chunk_statistics(pass, chunks[c].statistics);
    runs[c] = RecordRun{chunks[c].records, chunks[c].made};
  }
  pool_free(pool, memory);
  return count;
}
