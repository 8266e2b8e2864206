#include "likelihood/event_time_chunks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "dataprep/stratum_reader.h"
#include "frontend/ground/procedure_state.h"
#include "host/number_routines.h"
#include "host/pools.h"
#include "likelihood/breslow_event_time.h"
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

// One event time's records: the first (counted from the stratum's first),
// their number, the records before its candidates, the time, and the
// records the times before it read in all.
struct TimeBlock {
  int64_t first;
  int32_t count;
  int32_t candidates_from;
  double time;
  int64_t read_before;
};
static_assert(sizeof(TimeBlock) % sizeof(double) == 0);

// The doubles of a cache line. What one chunk's walk writes (its record,
// its value, its terms' arrays) lies in whole lines of its own, so that the
// threads walking chunks side by side never write into one line.
constexpr int32_t kLineDoubles = 8;
int64_t whole_lines(int64_t doubles) { return (doubles + kLineDoubles - 1) / kLineDoubles * kLineDoubles; }
double* line_start(double* at) {
  const auto line = static_cast<uintptr_t>(kLineDoubles * sizeof(double));
  return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(at) + line - 1) / line * line);
}

// One chunk: its times [first, end) and what its walk leaves.
struct TimeChunk {
  int32_t first;
  int32_t end;
  ChunkTerms terms;
  // Room for one observation record, into which a layout read again at
  // every time admits each record.
  double* work;
  int32_t floored;
  char to_whole_lines[52];
};
static_assert(sizeof(TimeChunk) % (kLineDoubles * sizeof(double)) == 0);

struct TimeChunkWalk {
  EventTimeTies ties;
  RecordRows* rows;
  const double* point;
  RecordWeighting weighting;
  const LikelihoodTargets* targets;
  const char* first_record;
  // The walk whose layout is read again at every time (null for the
  // expanded layout, whose blocks hold each time's records ready).
  const PerEventRiskSets* reread;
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

// The stratum's event times. Expanded: their blocks, one after another
// from the stratum's first record, none reaching past its `total` records.
// Read again: the first record_count() of the stratum's records, every
// time. Returns the records the times read in all.
int64_t read_time_blocks(PerEventRiskSets& walk, int64_t total, bool reread, TimeBlock* times) {
  int64_t first = 0, read = 0;
  for (int32_t g = 0; walk.next_event_time(); ++g) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(walk.record_count(), total - first));
    times[g] = {first, count, walk.candidates_from(), walk.event_time(), read};
    if (!reread) first += count;
    read += count;
  }
  return read;
}

// Cuts the times into at most chunk_count chunks of about total /
// chunk_count records read each, a cut falling after the time that reaches
// the next share; the last chunk ends with the last time.
int32_t cut_chunks(const TimeBlock* times, int32_t time_count, int64_t total, int32_t chunk_count, TimeChunk* chunks) {
  int32_t made = 0;
  int32_t first = 0;
  for (int32_t g = 0; g < time_count; ++g) {
    const int64_t reached = times[g].read_before + times[g].count;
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

// The scratch after the times: the chunks, each chunk's terms' arrays and,
// for a layout read again, its record, each from a line of its own (and a
// line to align the first).
int64_t chunk_room_doubles(int32_t chunk_count, int32_t k, int32_t record_doubles) {
  const int64_t each = kChunkRecordDoubles + whole_lines(ChunkTerms::array_doubles(k)) + whole_lines(record_doubles);
  return kLineDoubles + chunk_count * each;
}

void place_chunks(TimeChunkWalk& walk, double* room, int32_t chunk_count) {
  walk.chunks = reinterpret_cast<TimeChunk*>(line_start(room));
  std::fill_n(walk.chunks, chunk_count, TimeChunk{});
}

void place_chunk_arrays(TimeChunkWalk& walk, int32_t chunk_count, int32_t record_doubles) {
  double* arrays = reinterpret_cast<double*>(walk.chunks + chunk_count);
  for (int32_t c = 0; c < walk.chunk_count; ++c) {
    walk.chunks[c].terms.place(arrays, walk.k);
    arrays += whole_lines(ChunkTerms::array_doubles(walk.k));
    walk.chunks[c].work = walk.reread != nullptr ? arrays : nullptr;
    arrays += whole_lines(record_doubles);
  }
}

// Calls on_time(next_member) for each of the chunk's times, next_member
// handing out the time's records: in place from the expanded blocks, or
// admitted into the chunk's room when read again at every time.
template <class OnTime>
void walk_times(const TimeChunkWalk& walk, const TimeChunk& chunk, const OnTime& on_time) {
  double* const work = chunk.work;
  for (int32_t g = chunk.first; g < chunk.end; ++g) {
    const TimeBlock& time = walk.times[g];
    const char* record = walk.first_record + time.first * walk.record_bytes;
    int32_t read = 0;
    auto next_member = [&](bool* candidate) -> const double* {
      while (read < time.count) {
        const auto* at = reinterpret_cast<const double*>(record + static_cast<int64_t>(read) * walk.record_bytes);
        ++read;
        if (walk.reread != nullptr) {
          if (walk.reread->admit_held(at, read - 1, time.time, time.candidates_from, work, candidate)) return work;
          continue;
        }
        if (any_missing(at + walk.rows->layout().values, walk.columns)) continue;
        *candidate = read > time.candidates_from;
        return at;
      }
      return nullptr;
    };
    on_time(next_member);
  }
}

// The chunk's times, each from fresh sums, their terms in the chunk's own
// targets.
void walk_chunk(const TimeChunkWalk& walk, TimeChunk& chunk) {
  const int32_t k = walk.k;
  const LikelihoodTargets targets = chunk.terms.cleared_like(*walk.targets, k);
  // Records admitted into the chunk's room do not stay where they are.
  const bool in_place = walk.reread == nullptr;
  if (walk.ties == EventTimeTies::kEfron) {
    EfronSums sums(chunk.terms.areas, k, targets);
    walk_times(walk, chunk, [&](auto& next_member) {
      sums.restart(in_place);
      sum_efron_event_time(sums, *walk.rows, walk.point, walk.weighting, next_member);
      sums.close_group();
    });
    chunk.floored = sums.risk.floored ? 1 : 0;
    return;
  }
  RiskSums sums(chunk.terms.areas.risk, k, evaluation_order(targets));
  sums.hold_rows_in_place(in_place);
  walk_times(walk, chunk, [&](auto& next_member) {
    sum_breslow_event_time(sums, chunk.terms.areas.mean, *walk.rows, walk.point, walk.weighting, targets, next_member);
  });
  chunk.floored = sums.floored ? 1 : 0;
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

bool walk_event_times_in_chunks(EventTimeTies ties, StepLedger* ledger, FitState* fit, PerEventRiskSets& walk,
                                RecordRows& rows, const double* point, RecordWeighting weighting,
                                const LikelihoodTargets& targets, bool* floored) {
  const char* reread = walk.reread_block();
  const char* block = reread != nullptr ? reread : walk.stratum_block();
  const int32_t k = rows.length();
  if (block == nullptr || !rows.in_place()) return false;
  const int64_t total = stratum_record_total(walk.stratum(), rows.layout());
  const int32_t time_count = walk.stratum()->group_count;
  const int64_t read_by_estimate = reread != nullptr ? estimated_records_read(total, time_count) : total;
  if (read_by_estimate < kChunkedEventTimeRecords || time_count < 2) return false;
  // Read again, every time reads from the stratum's first record: the
  // records read are found with the times, so the chunks are counted by
  // the times and cut by the records read.
  const auto chunk_count = static_cast<int32_t>(
      std::min<int64_t>({reread != nullptr ? kMostChunks : total / kChunkRecords, kMostChunks, time_count}));
  const int32_t record_doubles = reread != nullptr ? walk.admitted_doubles() : 0;
  // Walked time after time instead, the stratum would give other bits than
  // it gives in chunks: memory refused for the chunks ends the step.
  const int64_t doubles = time_count * kTimeBlockDoubles + chunk_room_doubles(chunk_count, k, record_doubles);
  double* scratch = fit_work_scratch(&fit->fit_workers, ledger->step_pool, doubles);
  if (scratch == nullptr) end_step_without_memory("the chunks of a large stratum's event times");
  auto* times = reinterpret_cast<TimeBlock*>(scratch);
  const int64_t read = read_time_blocks(walk, total, reread != nullptr, times);
  TimeChunkWalk chunked{};
  chunked.ties = ties;
  chunked.rows = &rows;
  chunked.point = point;
  chunked.weighting = weighting;
  chunked.targets = &targets;
  chunked.first_record = block;
  chunked.reread = reread != nullptr ? &walk : nullptr;
  chunked.record_bytes = walk.record_bytes();
  chunked.columns = walk.design_columns();
  chunked.k = k;
  chunked.times = times;
  place_chunks(chunked, scratch + time_count * kTimeBlockDoubles, chunk_count);
  const int32_t cut_count =
      reread != nullptr ? static_cast<int32_t>(std::min<int64_t>(chunk_count, read / kChunkRecords + 1)) : chunk_count;
  chunked.chunk_count = cut_chunks(times, time_count, read, cut_count, chunked.chunks);
  place_chunk_arrays(chunked, chunk_count, record_doubles);
  if (fit_helper_count(&fit->fit_workers, ledger->step_pool) == 0)
    for (int32_t c = 0; c < chunked.chunk_count; ++c) walk_chunk(chunked, chunked.chunks[c]);
  else
    share_fit_work(&fit->fit_workers, ledger->step_pool, &work_on_chunks, &chunked, chunked.chunk_count - 1);
  add_chunk_terms(chunked, floored);
  return true;
}
