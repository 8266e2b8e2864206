#include "likelihood/discrete_chunked_walk.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "likelihood/discrete_recursion.h"
#include "host/fit_workers.h"
#include "likelihood/tie_levels.h"
#include "likelihood/tied_group_terms.h"
#include "host/pools.h"
#include "numeric/vector_kernels.h"

namespace {

constexpr int32_t kEventCode = 1;
// Chunks of at least kChunkRecords records (a cut moves on to the end of a
// tied group), at most kMostChunks of them: the serial step 2 costs a
// chunk the square of its degrees, which the chunks' records must outweigh.
constexpr int32_t kChunkRecords = 1024;
constexpr int32_t kMostChunks = 64;
// The doubles the chunks' sums and the threads' recursions may take.
constexpr int64_t kMostChunkDoubles = int64_t{1} << 24;

struct DiscreteChunk {
  int32_t first;        // records [first, end)
  int32_t end;
  int32_t first_group;  // the stratum's index of its first tied group
  int32_t bound;        // the degrees its groups need: its first group's bound
  int64_t own_reached;  // step 1: the degrees of its own sums
  int64_t before_reached;
  double* own;          // levels of `bound` degrees
  double* before;
  double* terms;        // its value, gradient and information
};

static_assert(sizeof(DiscreteChunk) % sizeof(double) == 0);

struct DiscreteChunkJob {
  const char* first_record;
  int32_t record_bytes;
  int32_t status_index;
  RecordRows* rows;
  const double* point;
  int32_t k;
  int32_t order;
  bool gradient;
  bool information;
  const double* bounds;  // per tied group of the stratum
  DiscreteChunk* chunks;
  int32_t chunk_count;
  int32_t capacity;      // the degrees of a thread's recursion
  double* thread_work;
  int64_t thread_doubles;
  bool closing;          // step 3, else step 1
  std::atomic<int32_t> next_chunk;
  std::atomic<int32_t> next_slot;
};

int64_t level_doubles(int64_t degrees, int32_t k) { return degrees * (1 + k + packed_triangle_count(k)); }
int64_t term_doubles(int32_t k) { return 1 + k + packed_triangle_count(k); }
int64_t thread_doubles(int32_t capacity, int32_t k) {
  return level_doubles(capacity, k) + 2 * int64_t{k} + 2 * (int64_t{capacity} + 1) + packed_triangle_count(k);
}

LikelihoodTargets chunk_targets(const DiscreteChunkJob& job, double* terms) {
  return {terms, job.gradient ? terms + 1 : nullptr, job.information ? terms + 1 + job.k : nullptr, nullptr};
}

// The first `reached` degrees of one set of levels copied into another
// (both of rows of k, of their own capacities).
void copy_levels(const TieLevels& from, const TieLevels& to, int64_t reached, int32_t order) {
  const int32_t k = from.k();
  for (int64_t i = 0; i < reached; ++i) {
    to.value(i) = from.value(i);
    if (order >= 1) std::copy_n(from.row(i), k, to.row(i));
    if (order >= 2) std::copy_n(from.block(i), packed_triangle_count(k), to.block(i));
  }
}

// Walks a chunk's records from an empty recursion: each member is added
// to the degrees its group needs; in step 3 each event adds its own terms
// and each group is closed on the sums before the chunk.
void walk_chunk(const DiscreteChunkJob& job, DiscreteChunk& chunk, double* work) {
  const int32_t k = job.k;
  double* levels = work;
  double* recursion_work = levels + level_doubles(job.capacity, k);
  double* log_binomials = recursion_work + 2 * k;
  double* covariance = log_binomials + 2 * (job.capacity + 1);
  DiscreteRecursion recursion(levels, job.capacity, k, job.order, recursion_work, log_binomials);
  const LikelihoodTargets terms = chunk_targets(job, chunk.terms);
  if (job.closing) std::fill_n(chunk.terms, term_doubles(k), 0.0);
  const TieLevels before(chunk.before, chunk.bound, k);
  int32_t group = chunk.first_group;
  int64_t events = 0;
  for (int32_t i = chunk.first; i < chunk.end; ++i) {
    const auto* record = reinterpret_cast<const double*>(job.first_record + static_cast<int64_t>(i) * job.record_bytes);
    const RiskSetRecord& layout = job.rows->layout();
    const double freq = record_freq(layout, record);
    const auto copies = static_cast<int64_t>(freq);
    const double* z = job.rows->row_of(record);
    const double eta = job.rows->linear_predictor(record, z, job.point);
    const double status = record[job.status_index];
    recursion.add(z, eta, copies, static_cast<int32_t>(job.bounds[group]));
    if (job.closing && std::abs(static_cast<int32_t>(status)) == kEventCode) {
      add_event_terms(terms, z, k, freq, eta);
      events += copies;
    }
    if (!(status > 0.0)) continue;
    if (job.closing) recursion.close_after(before, chunk.before_reached, events, covariance, terms);
    events = 0;
    ++group;
  }
  if (job.closing) return;
  chunk.own_reached = recursion.reached();
  copy_levels(recursion.levels(), TieLevels(chunk.own, chunk.bound, k), chunk.own_reached, job.order);
}

void walk_claimed_chunks(SharedFitWork& share) {
  auto& job = *static_cast<DiscreteChunkJob*>(share.job);
  double* work = job.thread_work + job.next_slot.fetch_add(1) * job.thread_doubles;
  for (int32_t c; (c = job.next_chunk.fetch_add(1)) < job.chunk_count;) walk_chunk(job, job.chunks[c], work);
}

void run_step(StepLedger* ledger, FitState* fit, DiscreteChunkJob& job, int32_t threads, bool closing) {
  job.closing = closing;
  job.next_chunk = 0;
  job.next_slot = 0;
  const int32_t helpers = std::min(threads, job.chunk_count) - 1;
  if (helpers == 0) {
    SharedFitWork alone{&job, {false}};
    walk_claimed_chunks(alone);
  } else {
    share_fit_work(&fit->fit_workers, ledger->step_pool, &walk_claimed_chunks, &job, helpers);
  }
}

// Step 2: the sums before each chunk, from the empty set before the first.
void carry_sums(const DiscreteChunkJob& job, double* work) {
  const int32_t k = job.k;
  job.chunks[0].before_reached = 0;
  for (int32_t c = 1; c < job.chunk_count; ++c) {
    const DiscreteChunk& previous = job.chunks[c - 1];
    DiscreteChunk& chunk = job.chunks[c];
    const TieLevels a(previous.before, previous.bound, k);
    const TieLevels b(previous.own, previous.bound, k);
    const TieLevels to(chunk.before, chunk.bound, k);
    chunk.before_reached = std::min<int64_t>(chunk.bound, previous.before_reached + previous.own_reached);
    for (int64_t n = 1; n <= chunk.before_reached; ++n)
      DiscreteRecursion::combine(a, previous.before_reached, b, previous.own_reached, n, job.order, work,
                                 &to.value(n - 1), to.row(n - 1), to.block(n - 1));
  }
}

}  // namespace

bool add_discrete_stratum_in_chunks(StepLedger* ledger, PreparedData* data, FitState* fit, BayesRun* bayes_run,
                                    const StratumReader& reader, const StratumNode* stratum, RecordRows& rows,
                                    const double* point, const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t groups = stratum->group_count;
  if (reader.next_in_block == nullptr || !rows.in_place() || reader.remaining < 2 * kChunkRecords) return false;
  const int32_t k = rows.length();
  // Each group's bound and closing record (its record count), from its
  // entry; the records after the last group's closing record are not read.
  begin_tied_groups(data, bayes_run, stratum);
  const TiedGroupEntry first = next_tied_group(data, bayes_run);
  const int32_t capacity = first.largest_group_size;
  const int32_t records = std::min(reader.remaining, [&] {
    begin_tied_groups(data, bayes_run, stratum);
    TiedGroupEntry entry{};
    for (int32_t g = 0; g < groups; ++g) entry = next_tied_group(data, bayes_run);
    return entry.record_number;
  }());
  if (capacity < 1) return false;
  // The scratch: the chunk records with their levels and terms, the
  // bounds, the threads' work. The chunks, of at most `capacity` degrees
  // each, are as many as the room allows, within kMostChunks.
  const int32_t threads = 1 + fit_helper_count(&fit->fit_workers, ledger->step_pool);
  const int64_t per_thread = thread_doubles(capacity, k);
  constexpr int64_t kChunkRecordDoubles = static_cast<int64_t>(sizeof(DiscreteChunk)) / 8;
  const int64_t per_chunk = kChunkRecordDoubles + 2 * level_doubles(capacity, k) + term_doubles(k);
  const int64_t most_chunks =
      std::min<int64_t>(kMostChunks, (kMostChunkDoubles - groups - threads * per_thread) / per_chunk);
  if (most_chunks < 2) return false;
  const auto cut = static_cast<int32_t>(
      std::max<int64_t>({kChunkRecords, 2 * int64_t{capacity}, (records + most_chunks - 1) / most_chunks}));
  if (records < 2 * cut) return false;
  const int64_t chunk_room = most_chunks * per_chunk;
  const int64_t doubles = chunk_room + groups + threads * per_thread;
  double* scratch = fit_work_scratch(&fit->fit_workers, ledger->step_pool, doubles);
  if (scratch == nullptr) end_step_without_memory("the chunks of a DISCRETE stratum's walk");
  auto* chunks = reinterpret_cast<DiscreteChunk*>(scratch);
  double* levels = scratch + most_chunks * kChunkRecordDoubles;
  double* bounds = scratch + chunk_room;

  // The cuts: a chunk ends at the first group's closing record at least
  // `cut` records past its start.
  begin_tied_groups(data, bayes_run, stratum);
  int32_t count = 0, start = 0, start_group = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const TiedGroupEntry entry = next_tied_group(data, bayes_run);
    bounds[g] = entry.largest_group_size;
    const int32_t close = std::min(entry.record_number, records);
    if (close - start < cut && g + 1 < groups) continue;
    // The last chunk also takes a short rest of the stratum.
    if (count == most_chunks - 1 && g + 1 < groups) continue;
    DiscreteChunk& chunk = chunks[count++];
    chunk = DiscreteChunk{start, close, start_group, static_cast<int32_t>(bounds[start_group]), 0, 0, levels,
                          levels + level_doubles(capacity, k), levels + 2 * level_doubles(capacity, k)};
    levels += 2 * level_doubles(capacity, k) + term_doubles(k);
    start = close;
    start_group = g + 1;
  }
  if (count < 2) return false;

  DiscreteChunkJob job{reader.next_in_block, reader.record_bytes, layout.status, &rows, point, k,
                       evaluation_order(targets), targets.gradient != nullptr, targets.information != nullptr,
                       bounds, chunks, count, capacity, scratch + doubles - threads * per_thread, per_thread, false,
                       {0}, {0}};
  run_step(ledger, fit, job, threads, false);
  carry_sums(job, job.thread_work);
  run_step(ledger, fit, job, threads, true);
  for (int32_t c = 0; c < count; ++c) {
    const LikelihoodTargets terms = chunk_targets(job, chunks[c].terms);
    *targets.value += *terms.value;
    if (targets.gradient != nullptr) vector_add(targets.gradient, targets.gradient, terms.gradient, k);
    if (targets.information != nullptr)
      vector_add(targets.information, targets.information, terms.information,
                 static_cast<int32_t>(packed_triangle_count(k)));
  }
  return true;
}
