#include "likelihood/chunked_stratum_walk.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <utility>

#include "dataprep/stratum_reader.h"
#include "host/fit_workers.h"
#include "host/fp_exception_report.h"
#include "host/pools.h"
#include "likelihood/likelihood_terms.h"
#include "likelihood/stratum_walks.h"
#include "numeric/vector_kernels.h"
#include "trap_exp_pow.h"

namespace {

// A stratum is cut into chunks of at least kChunkRecords records each
// (before each cut moves on to the end of a tied group): small enough that
// a chunk's records stay in a core's cache from its own sums to its walk
// when one thread does both, many enough to keep every worker busy. Their
// number is bounded so that their arrays take at most kChunkArrayBytes,
// and their sums cost little to add up.
constexpr int32_t kChunkRecords = 2048;
constexpr int32_t kMostChunks = 256;
constexpr int64_t kChunkArrayBytes = int64_t{4} << 20;

// One chunk: its records [first, end) and what its walks leave.
struct Chunk {
  int32_t first;
  int32_t end;
  // The chunk's own S0 and S1 (carried_s1) relative to own_shift, and the
  // largest term its entry records took away; then those of every record
  // before the chunk, relative to start_shift.
  double s0;
  double removed;
  double own_shift;
  double start_shift;
  double* carried_s1;
  // Its walk's terms and its sums' areas, the risk area holding its own S2
  // at the end; the sum over its groups of their multiples of S2, each
  // moved to start_shift; the shift at its end.
  ChunkTerms terms;
  double s2_multiples;
  double end_shift;
  // Whether its walk closed a group on sums that had lost their digits,
  // and whether it raised a risk sum to the floor.
  int32_t lost_digits;
  int32_t floored;
  // 1 once its own sums are done (step 1), read and written atomically.
  int32_t summed;
};
static_assert(sizeof(Chunk) % sizeof(double) == 0);

struct ChunkedWalk {
  RecordRows* rows;
  const double* point;
  RecordWeighting weighting;
  const LikelihoodTargets* targets;
  // The stratum's records held in memory, or the reader that reads them
  // from the file (first_record null).
  const char* first_record;
  StratumReader* file_reader;
  // The records' etas, written by step 1 and read by step 3, so that the
  // walk does not compute them again; null when the scratch has no room
  // for them (the walk then computes them, to the same bits).
  double* kept_etas;
  int32_t record_bytes;
  int32_t records;
  int32_t status_index;
  int32_t k;
  int32_t order;
  Chunk* chunks;
  int32_t chunk_count;
  // The S0, S1, largest term taken away and shift carried from chunk to
  // chunk (carry_to).
  double running_s0;
  double running_removed;
  double running_shift;
  double* running_s1;
  // Ranges claimed and scanned for their cuts, 1 once the chunks' bounds
  // are settled; chunks claimed in step 1; chunks carried by step 2, and
  // 1 while a thread carries; chunks claimed in step 3.
  std::atomic<int32_t> next_cut_scan;
  std::atomic<int32_t> cut_scans_done;
  std::atomic<int32_t> bounds_settled;
  std::atomic<int32_t> next_own_sums;
  std::atomic<int32_t> carried;
  std::atomic<int32_t> carrying;
  std::atomic<int32_t> next_walk;

  // Record i's values: in place, or read from the file and valid until
  // the next record is read.
  const double* values(int32_t i) const {
    if (file_reader != nullptr) return stratum_record_at(file_reader, i);
    return reinterpret_cast<const double*>(first_record + static_cast<int64_t>(i) * record_bytes);
  }
  // Record i as its own sums read it, its eta kept for its walk when
  // there is room; as its walk reads it, the eta taken from there.
  WalkRecord summed_record(int32_t i) const {
    const WalkRecord r = read_walk_record(values(i), *rows, point, weighting);
    if (kept_etas != nullptr) kept_etas[i] = r.eta;
    return r;
  }
  WalkRecord walked_record(int32_t i) const {
    if (kept_etas == nullptr) return read_walk_record(values(i), *rows, point, weighting);
    WalkRecord r = read_walk_record_without_eta(values(i), *rows, weighting);
    r.eta = kept_etas[i];
    return r;
  }
};

int64_t packed_count(int32_t k) { return packed_triangle_count(k); }

// Doubles of one chunk's arrays for rows of k values, and of its record.
int64_t chunk_doubles(int32_t k) { return ChunkTerms::array_doubles(k) + k; }
constexpr int64_t kChunkRecordDoubles = sizeof(Chunk) / sizeof(double);
int32_t most_chunks(int32_t k) {
  const int64_t bytes = static_cast<int64_t>(sizeof(double)) * (kChunkRecordDoubles + chunk_doubles(k));
  return static_cast<int32_t>(std::clamp<int64_t>(kChunkArrayBytes / bytes, 2, kMostChunks));
}
// The scratch: the chunk records, the chunks' arrays, and the running S1
// and S2 of the steps in chunk order.
int64_t scratch_doubles(int32_t k, int32_t chunks) {
  return chunks * (kChunkRecordDoubles + chunk_doubles(k)) + k + packed_count(k);
}

// Whether record i closes a tied group.
bool closes_group(const ChunkedWalk& walk, int32_t i) { return walk.values(i)[walk.status_index] > 0.0; }

// Chunk c's nominal start, c n / N of N chunks.
int32_t nominal_start(const ChunkedWalk& walk, int32_t c) {
  return static_cast<int32_t>(static_cast<int64_t>(walk.records) * c / walk.chunk_count);
}

// The first group boundary (a record after the closing record of a tied
// group, or the end) in [from, to), from >= 1; -1 when there is none.
int32_t group_boundary_between(const ChunkedWalk& walk, int32_t from, int32_t to) {
  int32_t at = from;
  while (at < to && at < walk.records && !closes_group(walk, at - 1)) ++at;
  return at < to || at == walk.records ? at : -1;
}

// Chunk c's records run from the first group boundary at or after its
// nominal start to the first at or after the next chunk's; a tied group
// longer than a chunk leaves the chunks it covers empty. A cut whose
// nominal start lies inside a long group is that of the chunk after it,
// so each record is scanned for a boundary once: a scan stops at the next
// nominal start (cuts_in_range), and the chunks' bounds are then settled
// from the last chunk back (settle_chunk_bounds). Chunk 0 starts at 0.
void cuts_in_range(const ChunkedWalk& walk, int32_t c) {
  Chunk& chunk = walk.chunks[c];
  chunk.first = c == 0 ? 0 : group_boundary_between(walk, nominal_start(walk, c), nominal_start(walk, c + 1));
}

void settle_chunk_bounds(const ChunkedWalk& walk) {
  int32_t cut = walk.records;
  for (int32_t c = walk.chunk_count - 1; c >= 0; --c) {
    Chunk& chunk = walk.chunks[c];
    chunk.end = cut;
    if (chunk.first < 0) chunk.first = cut;
    cut = chunk.first;
  }
}

// The same bounds for chunks taken in turn by one thread, found as the
// chunk is summed so that the records scanned are read by the sum at once:
// the chunk starts where the one before ended and ends at the first
// boundary at or after the next nominal start, scanned from its own start
// when that lies beyond it.
void find_chunk_bounds_in_turn(const ChunkedWalk& walk, int32_t c) {
  Chunk& chunk = walk.chunks[c];
  chunk.first = c == 0 ? 0 : walk.chunks[c - 1].end;
  if (c + 1 == walk.chunk_count) {
    chunk.end = walk.records;
    return;
  }
  const int32_t from = std::max(nominal_start(walk, c + 1), chunk.first);
  chunk.end = group_boundary_between(walk, from, walk.records);
}

// Lays the chunks' arrays out in the scratch after the chunk records.
void place_chunk_arrays(ChunkedWalk& walk, double* arrays) {
  const int32_t k = walk.k;
  for (int32_t c = 0; c < walk.chunk_count; ++c) {
    Chunk& chunk = walk.chunks[c];
    chunk.carried_s1 = arrays + c * chunk_doubles(k);
    chunk.terms.place(chunk.carried_s1 + k, k);
  }
}

// Step 1: the chunk's own S0 and S1, the risks' exponentials taken a
// batch at a time; the rows of records read from the file are copied
// into the batch.
void sum_own_risk(const ChunkedWalk& walk, int32_t c) {
  Chunk& chunk = walk.chunks[c];
  const int32_t k = walk.k;
  double s0 = 0.0;
  double removed = 0.0;
  double* s1 = chunk.carried_s1;
  std::fill_n(s1, k, 0.0);
  PredictorShift shift;
  const double* rows[kRankOneBatchRows];
  double weights[kRankOneBatchRows];
  double arguments[kRankOneBatchRows];
  double copies[kRankOneBatchRows * kBatchedRowLength];
  int32_t batched = 0;
  auto add_batch = [&] {
    if (batched == 0) return;
    double risks[kRankOneBatchRows];
    trap_exp_batch(arguments, batched, risks);
    int32_t kept = 0;
    for (int32_t j = 0; j < batched; ++j) {
      const double r = weights[j] * risks[j];
      s0 += r;
      if (r < 0.0) removed = std::max(removed, -r);
      if (r == 0.0) continue;
      rows[kept] = rows[j];
      risks[kept++] = r;
    }
    if (walk.order >= 1 && kept > 0) add_scaled_batch_unwatched(s1, rows, risks, kept, k);
    batched = 0;
  };
  for (int32_t i = chunk.first; i < chunk.end; ++i) {
    const WalkRecord r = walk.summed_record(i);
    if (double factor; shift.move(r.eta, &factor)) {
      add_batch();
      s0 *= factor;
      removed *= factor;
      scale_vector(s1, s1, k, factor);
    }
    rows[batched] = r.z;
    if (walk.file_reader != nullptr) {
      double* copy = copies + batched * k;
      std::copy_n(r.z, k, copy);
      rows[batched] = copy;
    }
    weights[batched] = risk_set_weight(r);
    arguments[batched] = r.eta - shift.shift();
    if (++batched == kRankOneBatchRows) add_batch();
  }
  add_batch();
  chunk.s0 = s0;
  chunk.removed = removed;
  // An empty chunk's sums move no shift.
  chunk.own_shift = chunk.first < chunk.end ? shift.shift() : std::numeric_limits<double>::lowest();
}

// Step 2, for chunks 0, 1 ... in turn: the chunk starts from the S0 and S1
// of the records before it, at the largest shift of the chunks before it,
// and adds its own to them.
void carry_to(ChunkedWalk& walk, int32_t c) {
  const int32_t k = walk.k;
  Chunk& chunk = walk.chunks[c];
  if (c == 0) {
    walk.running_s0 = 0.0;
    walk.running_removed = 0.0;
    std::fill_n(walk.running_s1, k, 0.0);
    walk.running_shift = chunk.own_shift;
  }
  const double own_s0 = chunk.s0;
  const double own_removed = chunk.removed;
  const double next_shift = std::max(walk.running_shift, chunk.own_shift);
  const double running_factor = trap_exp(walk.running_shift - next_shift);
  const double own_factor = trap_exp(chunk.own_shift - next_shift);
  chunk.s0 = walk.running_s0;
  chunk.removed = walk.running_removed;
  chunk.start_shift = walk.running_shift;
  // The chunk takes the running S1; its own becomes the next running S1.
  std::swap(chunk.carried_s1, walk.running_s1);
  double* running_s1 = walk.running_s1;
  walk.running_s0 = walk.running_s0 * running_factor + own_s0 * own_factor;
  walk.running_removed = std::max(walk.running_removed * running_factor, own_removed * own_factor);
  for (int32_t j = 0; j < k; ++j) running_s1[j] = running_s1[j] * own_factor + chunk.carried_s1[j] * running_factor;
  walk.running_shift = next_shift;
}

// Step 3: the walk over the chunk, from the sums carried in (none for the
// first chunk, which starts the stratum).
template <class Walk>
void walk_chunk(const ChunkedWalk& walk, Chunk& chunk, bool carried) {
  const int32_t k = walk.k;
  const LikelihoodTargets targets = chunk.terms.cleared_like(*walk.targets, k);
  Walk walker(chunk.terms.areas, k, targets);
  walker.restart(walk.file_reader == nullptr);
  if (carried) walker.carry(chunk.start_shift, chunk.s0, chunk.carried_s1, chunk.removed);
  double multiples = 0.0;
  for (int32_t i = chunk.first; i < chunk.end; ++i) {
    const double multiple = walker.read(walk.walked_record(i));
    if (carried && walk.order >= 2 && multiple != 0.0)
      multiples += multiple * trap_exp(chunk.start_shift - walker.shift());
  }
  walker.sums().settle();
  chunk.s2_multiples = multiples;
  chunk.end_shift = walker.shift();
  chunk.lost_digits = walker.lost_digits();
  chunk.floored = walker.floored();
}

// Step 4, in chunk order: the chunks' terms into the targets, and each
// chunk's multiples of the S2 of the records before it.
void add_chunk_terms(const ChunkedWalk& walk, double* carried_s2) {
  const int32_t k = walk.k;
  const auto w = static_cast<int32_t>(packed_count(k));
  const LikelihoodTargets& targets = *walk.targets;
  double* s2_part = targets.between != nullptr ? targets.between : targets.information;
  std::fill_n(carried_s2, w, 0.0);
  for (int32_t c = 0; c < walk.chunk_count; ++c) {
    Chunk& chunk = walk.chunks[c];
    chunk.terms.add_to(targets, k);
    if (walk.order < 2) continue;
    if (c > 0) add_scaled_unwatched(s2_part, carried_s2, w, chunk.s2_multiples);
    if (c + 1 == walk.chunk_count) break;
    // The S2 of the records before the next chunk, at its starting shift.
    const double next_shift = walk.chunks[c + 1].start_shift;
    const double carried_factor = trap_exp(chunk.start_shift - next_shift);
    const double own_factor = trap_exp(chunk.end_shift - next_shift);
    const double* own_s2 = chunk.terms.areas.risk;
    for (int32_t j = 0; j < w; ++j) carried_s2[j] = carried_s2[j] * carried_factor + own_s2[j] * own_factor;
  }
}

// Checks of a flag before a waiting thread yields its processor.
constexpr int32_t kSpinsBeforeYield = 64;

// Waits until `ready` says so, set by a running thread; false when the
// piece is abandoned instead (a thread left its share unfinished: the step
// is ending).
template <class Ready>
bool wait_until(Ready ready, const SharedFitWork& share) {
  for (int32_t spins = 0; !ready(); ++spins) {
    if (share.was_abandoned()) return false;
    if (spins >= kSpinsBeforeYield) std::this_thread::yield();
  }
  return true;
}

bool own_sums_done(ChunkedWalk& walk, int32_t c) { return std::atomic_ref<int32_t>(walk.chunks[c].summed).load() != 0; }

// Step 2 as far as the chunks' own sums are done, one thread at a time: a
// thread that finds another carrying leaves the chunk to it, and the
// carrying thread looks once more after it stops, so that no chunk whose
// sums are done is left uncarried (the flags, the count carried and the
// look are sequentially consistent, so that one of the two threads sees
// the other's). Only loads when there is nothing to carry.
void carry_what_is_summed(ChunkedWalk& walk) {
  const int32_t count = walk.chunk_count;
  for (;;) {
    int32_t c = walk.carried.load();
    if (c == count || !own_sums_done(walk, c)) return;
    int32_t idle = 0;
    if (!walk.carrying.compare_exchange_strong(idle, 1)) return;
    for (c = walk.carried.load(); c < count && own_sums_done(walk, c); ++c) {
      carry_to(walk, c);
      walk.carried.store(c + 1);
    }
    walk.carrying.store(0);
  }
}

// What every thread runs: the ranges between nominal starts scanned for
// their cuts, claimed one at a time, the thread that finishes the last of
// them settling the chunks' bounds while the others wait; the chunks' own
// sums, claimed one at a time in chunk order and carried on from chunk to
// chunk as they are done; then the chunks' walks, claimed one at a time in
// chunk order, each started once the sums are carried to it (the first
// walks run while the last sums are still being made). A thread only ever
// waits for work that a running thread has claimed.
template <class Walk>
void work_on_chunks(SharedFitWork& share) {
  auto& walk = *static_cast<ChunkedWalk*>(share.job);
  const int32_t count = walk.chunk_count;
  for (int32_t c; (c = walk.next_cut_scan.fetch_add(1)) < count;) {
    cuts_in_range(walk, c);
    if (walk.cut_scans_done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
      settle_chunk_bounds(walk);
      walk.bounds_settled.store(1, std::memory_order_release);
    }
  }
  if (!wait_until([&walk] { return walk.bounds_settled.load(std::memory_order_acquire) != 0; }, share)) return;
  for (int32_t c; (c = walk.next_own_sums.fetch_add(1)) < count;) {
    sum_own_risk(walk, c);
    std::atomic_ref<int32_t>(walk.chunks[c].summed).store(1);
    carry_what_is_summed(walk);
  }
  for (int32_t c; (c = walk.next_walk.fetch_add(1)) < count;) {
    // The thread that set a chunk's flag may not have carried it yet.
    const auto carried_to_c = [&walk, c] {
      if (walk.carried.load() > c) return true;
      carry_what_is_summed(walk);
      return walk.carried.load() > c;
    };
    if (!wait_until(carried_to_c, share)) return;
    walk_chunk<Walk>(walk, walk.chunks[c], c > 0);
  }
}

// The same steps on the calling thread alone, chunk after chunk, each
// chunk walked while its records are still in the cache (or, read from
// the file, read again for its walk).
template <class Walk>
void walk_chunks_in_turn(ChunkedWalk& walk) {
  for (int32_t c = 0; c < walk.chunk_count; ++c) {
    find_chunk_bounds_in_turn(walk, c);
    sum_own_risk(walk, c);
    carry_to(walk, c);
    walk_chunk<Walk>(walk, walk.chunks[c], c > 0);
  }
}

}  // namespace

template <class Walk>
ChunkedWalkOutcome walk_in_chunks(StepLedger* ledger, FitState* fit, StratumReader& reader, RecordRows& rows,
                                  const double* point, RecordWeighting weighting, const LikelihoodTargets& targets,
                                  bool* floored) {
  const int32_t n = reader.remaining;
  const int32_t k = rows.length();
  const bool from_file = records_from_file(reader);
  const bool in_block = reader.first_in_block != nullptr;
  if (n < kChunkedStratumRecords || !rows.in_place() || k > kBatchedRowLength || !(in_block || from_file))
    return kNotWalkedInChunks;
  const int32_t chunk_count = std::min(n / kChunkRecords, most_chunks(k));
  // Walked record by record instead, the stratum would give other bits
  // than it gives in chunks: memory refused for the chunks ends the step.
  // The records' etas are kept when there is room for them too.
  const int64_t chunk_scratch = scratch_doubles(k, chunk_count);
  double* scratch = fit_work_scratch(&fit->fit_workers, ledger->step_pool, chunk_scratch + n);
  const bool etas_kept = scratch != nullptr;
  if (!etas_kept) scratch = fit_work_scratch(&fit->fit_workers, ledger->step_pool, chunk_scratch);
  if (scratch == nullptr) end_step_without_memory("the chunks of a large stratum's walk");
  ChunkedWalk walk{};
  walk.kept_etas = etas_kept ? scratch + chunk_scratch : nullptr;
  walk.rows = &rows;
  walk.point = point;
  walk.weighting = weighting;
  walk.targets = &targets;
  walk.first_record = reader.first_in_block;
  walk.file_reader = from_file ? &reader : nullptr;
  walk.record_bytes = reader.record_bytes;
  walk.k = k;
  walk.order = evaluation_order(targets);
  walk.records = n;
  walk.status_index = rows.layout().status;
  walk.chunks = reinterpret_cast<Chunk*>(scratch);
  walk.chunk_count = chunk_count;
  std::fill_n(walk.chunks, walk.chunk_count, Chunk{});
  double* arrays = scratch + chunk_count * kChunkRecordDoubles;
  place_chunk_arrays(walk, arrays);
  walk.running_s1 = arrays + chunk_count * chunk_doubles(k);
  double* carried_s2 = walk.running_s1 + k;
  // The file is read by one thread.
  if (from_file || fit_helper_count(&fit->fit_workers, ledger->step_pool) == 0)
    walk_chunks_in_turn<Walk>(walk);
  else
    share_fit_work(&fit->fit_workers, ledger->step_pool, &work_on_chunks<Walk>, &walk, walk.chunk_count - 1);
  bool chunks_floored = false;
  for (int32_t c = 0; c < chunk_count; ++c) {
    if (walk.chunks[c].lost_digits) return kChunksLostDigits;
    chunks_floored |= walk.chunks[c].floored != 0;
  }
  add_chunk_terms(walk, carried_s2);
  *floored |= chunks_floored;
  return kWalkedInChunks;
}

template ChunkedWalkOutcome walk_in_chunks<BreslowWalk>(StepLedger* ledger, FitState* fit, StratumReader&, RecordRows&,
                                                        const double*, RecordWeighting, const LikelihoodTargets&,
                                                        bool*);
template ChunkedWalkOutcome walk_in_chunks<EfronWalk>(StepLedger* ledger, FitState* fit, StratumReader&, RecordRows&,
                                                      const double*, RecordWeighting, const LikelihoodTargets&, bool*);
