#include "likelihood/efron_event_time_chunks.h"

#include <algorithm>
#include <atomic>

#include "dataprep/stratum_reader.h"
#include "frontend/ground/procedure_state.h"
#include "host/number_routines.h"
#include "host/pools.h"
#include "likelihood/efron_event_time.h"
#include "host/fit_workers.h"
#include "likelihood/likelihood_terms.h"
#include "likelihood/tied_group_terms.h"
#include "packed_index.h"

namespace {

// A chunk holds consecutive event times of at least kChunkRecords records
// in all, and there are at most kMostChunks of them: enough to keep every
// worker busy, few enough that their sums cost little to add up.
constexpr int64_t kChunkRecords = 2048;
constexpr int32_t kMostChunks = 256;

// One event time's block: its first record (counted from the stratum's
// first), its records and the records before its candidates.
struct TimeBlock {
  int64_t first;
  int32_t count;
  int32_t candidates_from;
};
static_assert(sizeof(TimeBlock) == 2 * sizeof(double));

// One chunk: its times [first, end) and what its walk leaves.
struct TimeChunk {
  int32_t first;
  int32_t end;
  ChunkTerms terms;
  int32_t floored;
};
static_assert(sizeof(TimeChunk) % sizeof(double) == 0);

struct TimeChunkWalk {
  RecordRows* rows;
  const double* point;
  RecordWeighting weighting;
  const LikelihoodTargets* targets;
  const char* first_record;
  int32_t record_bytes;
  int32_t columns;  // the design columns a record must have complete
  int32_t k;
  const TimeBlock* times;
  TimeChunk* chunks;
  int32_t chunk_count;
  std::atomic<int32_t> next_chunk;
};

constexpr int64_t kChunkRecordDoubles = sizeof(TimeChunk) / sizeof(double);
constexpr int64_t kTimeBlockDoubles = sizeof(TimeBlock) / sizeof(double);

// The stratum's event times: their blocks, one after another from the
// stratum's first record, none reaching past its `total` records.
void read_time_blocks(PerEventRiskSets& walk, int64_t total, TimeBlock* times) {
  int64_t first = 0;
  for (int32_t g = 0; walk.next_event_time(); ++g) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(walk.record_count(), total - first));
    times[g] = {first, count, walk.candidates_from()};
    first += count;
  }
}

// Cuts the times into at most chunk_count chunks of about total /
// chunk_count records each, a cut falling after the time that reaches the
// next share; the last chunk ends with the last time.
int32_t cut_chunks(const TimeBlock* times, int32_t time_count, int64_t total, int32_t chunk_count,
                   TimeChunk* chunks) {
  int32_t made = 0;
  int32_t first = 0;
  for (int32_t g = 0; g < time_count; ++g) {
    const int64_t reached = times[g].first + times[g].count;
    const bool last = g + 1 == time_count;
    if (last || reached * chunk_count >= total * (made + 1)) {
      chunks[made].first = first;
      chunks[made].end = g + 1;
      first = g + 1;
      if (++made == chunk_count) break;
    }
  }
  chunks[made - 1].end = time_count;
  return made;
}

void place_chunk_arrays(TimeChunkWalk& walk, double* arrays) {
  for (int32_t c = 0; c < walk.chunk_count; ++c) arrays = walk.chunks[c].terms.place(arrays, walk.k);
}

// The chunk's times, each from fresh sums, their terms in the chunk's own
// targets.
void walk_chunk(const TimeChunkWalk& walk, TimeChunk& chunk) {
  const int32_t k = walk.k;
  const LikelihoodTargets targets = chunk.terms.cleared_like(*walk.targets, k);
  EfronSums sums(chunk.terms.areas, k, targets);
  for (int32_t g = chunk.first; g < chunk.end; ++g) {
    const TimeBlock& time = walk.times[g];
    const char* record = walk.first_record + time.first * walk.record_bytes;
    int32_t read = 0;
    auto next_member = [&](bool* candidate) -> const double* {
      while (read < time.count) {
        const auto* at = reinterpret_cast<const double*>(record + static_cast<int64_t>(read) * walk.record_bytes);
        ++read;
        if (any_missing(at + walk.rows->layout().values, walk.columns)) continue;
        *candidate = read > time.candidates_from;
        return at;
      }
      return nullptr;
    };
    sums.restart(true);
    sum_efron_event_time(sums, *walk.rows, walk.point, walk.weighting, next_member);
    sums.close_group();
  }
  chunk.floored = sums.risk.floored ? 1 : 0;
}

// What every thread runs: the chunks, claimed one at a time.
void work_on_chunks(SharedFitWork& share) {
  auto& walk = *static_cast<TimeChunkWalk*>(share.job);
  for (int32_t c; (c = walk.next_chunk.fetch_add(1)) < walk.chunk_count;) walk_chunk(walk, walk.chunks[c]);
}

// In chunk order: the chunks' terms into the targets.
void add_chunk_terms(const TimeChunkWalk& walk, bool* floored) {
  const int32_t k = walk.k;
  const LikelihoodTargets& targets = *walk.targets;
  for (int32_t c = 0; c < walk.chunk_count; ++c) {
    TimeChunk& chunk = walk.chunks[c];
    chunk.terms.add_to(targets, k);
    *floored |= chunk.floored != 0;
  }
}

}  // namespace

bool walk_event_times_in_chunks(StepLedger* ledger, FitState* fit, PerEventRiskSets& walk, RecordRows& rows,
                                const double* point, RecordWeighting weighting, const LikelihoodTargets& targets,
                                bool* floored) {
  const char* block = walk.stratum_block();
  const int32_t k = rows.length();
  if (block == nullptr || !rows.in_place()) return false;
  const int64_t total = stratum_record_total(walk.stratum(), rows.layout());
  const int32_t time_count = walk.stratum()->group_count;
  if (total < kChunkedEventTimeRecords || time_count < 2) return false;
  const auto chunk_count = static_cast<int32_t>(std::min<int64_t>({total / kChunkRecords, kMostChunks, time_count}));
  // Walked time after time instead, the stratum would give other bits than
  // it gives in chunks: memory refused for the chunks ends the step.
  const int64_t doubles =
      time_count * kTimeBlockDoubles + chunk_count * (kChunkRecordDoubles + ChunkTerms::array_doubles(k));
  double* scratch = fit_work_scratch(&fit->fit_workers, ledger->step_pool, doubles);
  if (scratch == nullptr) end_step_without_memory("the chunks of a large stratum's event times");
  auto* times = reinterpret_cast<TimeBlock*>(scratch);
  read_time_blocks(walk, total, times);
  TimeChunkWalk chunked{};
  chunked.rows = &rows;
  chunked.point = point;
  chunked.weighting = weighting;
  chunked.targets = &targets;
  chunked.first_record = block;
  chunked.record_bytes = walk.record_bytes();
  chunked.columns = walk.design_columns();
  chunked.k = k;
  chunked.times = times;
  chunked.chunks = reinterpret_cast<TimeChunk*>(scratch + time_count * kTimeBlockDoubles);
  std::fill_n(chunked.chunks, chunk_count, TimeChunk{});
  chunked.chunk_count = cut_chunks(times, time_count, total, chunk_count, chunked.chunks);
  place_chunk_arrays(chunked, scratch + time_count * kTimeBlockDoubles + chunk_count * kChunkRecordDoubles);
  if (fit_helper_count(&fit->fit_workers, ledger->step_pool) == 0)
    for (int32_t c = 0; c < chunked.chunk_count; ++c) walk_chunk(chunked, chunked.chunks[c]);
  else
    share_fit_work(&fit->fit_workers, ledger->step_pool, &work_on_chunks, &chunked, chunked.chunk_count - 1);
  add_chunk_terms(chunked, floored);
  return true;
}
