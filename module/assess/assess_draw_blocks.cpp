// The ASSESS draws, a block of consecutive batches of draws at a time: the
// normal multipliers of the block's draws from the stream, in lanes
// (assess_normal_draws.h); then, batch by batch, their sums per event
// record and what the checks share (sum_i G_i a_i, the groups' H, each
// group's own part of sum_i G_i a_i, B); then
// every check's simulation of every batch, while the next block's
// uniforms are drawn. A block holds a bounded number of multipliers, so the
// draws take the same memory however many they are, and that memory is
// used again from block to block rather than touched afresh.
//
// Each draw's values lie in one lane of its batch and are computed from the
// same values in the same order whatever the block and whatever the
// thread (a batch's lanes never mix), so the batches go to the fit's
// workers in any order and give the same results on any number of threads.
#include <algorithm>
#include <atomic>
#include <utility>

#include "assess/assess_checks.h"
#include "assess/assess_normal_draws.h"
#include "frontend/ground/statement_requests.h"
#include "host/fit_workers.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "host/progress_clock.h"
#include "rng/random_stream.h"
#include "vector_clones.h"

namespace {

constexpr int32_t kLanes = kDrawLanes;
// (seconds, draws done, draws in all, seconds left)
constexpr int32_t kMessageAssessProgress = 9663;
// The most multipliers and sums a block holds (64 MB of doubles), but for
// the least number of batches a block has: with fewer, a block's tasks
// would be too few to share among the threads. Those least batches are
// fewer where they would hold more than kRoomiestBlockValues (256 MB).
constexpr int64_t kBlockValues = int64_t{1} << 23;
constexpr int64_t kLeastBatches = 8;
constexpr int64_t kRoomiestBlockValues = int64_t{1} << 25;

struct BlockJob {
  AssessRun* run;
  const AssessDrawTask* tasks;
  int32_t task_count;
  bool columns;
  bool directions;
  AssessNormalDraws* multipliers;
  int64_t ahead;           // multipliers of the next block, whose uniforms one thread draws meanwhile; 0: none
  double* normals;         // the block's multipliers, M x lanes per batch
  int32_t batches;         // of the block
  double* slots;           // per thread: p x lanes doubles for a batch's residual sums, then the tasks' scratch
  int64_t slot_doubles;
  std::atomic<int32_t> next_item;
  std::atomic<int32_t> next_slot;
};

// The lanes of a batch's multipliers (M x lanes) past its `draws` draws
// are set to zero: they hold no draw of the block.
void clear_unused_lanes(int64_t multipliers, int32_t draws, double* lanes) {
  if (draws == kLanes) return;
  for (int64_t j = 0; j < multipliers; ++j)
    std::fill(lanes + j * kLanes + draws, lanes + (j + 1) * kLanes, 0.0);
}

// Each event record's multiplier sum, G_e, in lane order, from the batch's
// multipliers (M x lanes): the sum of its f multipliers.
TOLMA_WIDE_VECTOR_CLONES
void gather_event_sums(const AssessSample& s, const double* multipliers, double* sums) {
  for (int32_t e = 0; e < s.event_count; ++e) {
    const double* own = multipliers + s.first_multiplier[e] * kLanes;
    DrawLanes sum = {};
    for (int32_t i = 0; i < s.multiplier_run[e]; ++i) sum += lanes_at(own + static_cast<int64_t>(i) * kLanes);
    lanes_at(sums + static_cast<int64_t>(e) * kLanes) = sum;
  }
}

// B = V r for each lane of r (p x lanes).
TOLMA_WIDE_VECTOR_CLONES
void multiply_by_covariance(const double* covariance, int32_t p, const double* r, double* b) {
  for (int32_t row = 0; row < p; ++row) {
    DrawLanes sum = {};
    for (int32_t c = 0; c < p; ++c)
      sum += covariance[static_cast<int64_t>(row) * p + c] * lanes_at(r + static_cast<int64_t>(c) * kLanes);
    lanes_at(b + static_cast<int64_t>(row) * kLanes) = sum;
  }
}

// The multiplier sums of the block's batch `batch` and what the checks
// share of it. The residual sums are gathered in the thread's own `work`
// (p x lanes) and then stored, so that no other thread's batch shares the
// cache lines they add into.
void prepare_batch(BlockJob& job, int32_t batch, double* work) {
  AssessRun& run = *job.run;
  const AssessSample& s = run.sample;
  const int32_t p = s.p;
  const int32_t first = batch * kLanes;
  double* multipliers = job.normals + static_cast<int64_t>(first) * s.multiplier_count;
  clear_unused_lanes(s.multiplier_count, std::min(kLanes, run.block.count - first), multipliers);
  double* sums = run.block.sums + static_cast<int64_t>(first) * s.event_count;
  if (sums != multipliers) gather_event_sums(s, multipliers, sums);
  double* group_scores =
      job.directions ? run.block.group_scores + static_cast<int64_t>(first) * s.group_count * p : nullptr;
  double* group_weights = job.columns ? run.block.group_weights + static_cast<int64_t>(first) * s.group_count : nullptr;
  sum_residuals(s, sums, work, group_scores, group_weights);
  std::copy(work, work + static_cast<int64_t>(p) * kLanes, run.block.residual_sums + static_cast<int64_t>(first) * p);
  if (job.directions)
    multiply_by_covariance(run.covariance, p, work, run.block.directions + static_cast<int64_t>(first) * p);
}

double* claim_slot(BlockJob& job) {
  return job.slots + static_cast<int64_t>(job.next_slot.fetch_add(1)) * job.slot_doubles;
}

void prepare_claimed_batches(SharedFitWork& share) {
  auto& job = *static_cast<BlockJob*>(share.job);
  double* work = claim_slot(job);
  for (int32_t b; (b = job.next_item.fetch_add(1)) < job.batches;) prepare_batch(job, b, work);
}

// Simulations of the block: a task's part of a run of
// kBatchesPerSimulation consecutive batches each.
int32_t simulation_runs(const BlockJob& job) {
  return (job.batches + kBatchesPerSimulation - 1) / kBatchesPerSimulation;
}

// The first item, with a block to follow, draws that block's uniforms
// meanwhile; each other item is one task's simulation of one run of
// batches, the tasks of a run next to each other so that they read its
// sums while they are at hand. A thread out of items turns the next
// block's uniforms into deviates, a piece at a time as they are drawn.
void simulate_claimed_batches(SharedFitWork& share) {
  auto& job = *static_cast<BlockJob*>(share.job);
  double* scratch = claim_slot(job) + static_cast<int64_t>(job.run->sample.p) * kLanes;
  const AssessDrawBlock& block = job.run->block;
  const int32_t first_draw_item = job.ahead > 0 ? 1 : 0;
  const int32_t items = first_draw_item + simulation_runs(job) * job.task_count;
  for (int32_t i; (i = job.next_item.fetch_add(1)) < items;) {
    if (i < first_draw_item) {
      job.multipliers->draw_ahead();
      continue;
    }
    const int32_t first_batch = (i - first_draw_item) / job.task_count * kBatchesPerSimulation;
    const AssessDrawTask& task = job.tasks[(i - first_draw_item) % job.task_count];
    task.simulate(task.check, block.first + first_batch * kLanes,
                  std::min(kBatchesPerSimulation, job.batches - first_batch), scratch);
  }
  if (job.ahead > 0) job.multipliers->transform_ahead();
}

void share_block_work(AssessRun& run, BlockJob& job, SharedWorkFn work, int32_t items) {
  job.next_item = 0;
  job.next_slot = 0;
  share_fit_work(&run.state->fit.fit_workers, run.state->ledger.step_pool, work, &job, helpers_for_items(items));
}

int64_t batch_offset(const AssessRun& run, int32_t draw) { return draw - run.block.first; }

// Between blocks: the draws done of all of them, and the time the rest
// will take at the pace so far.
void note_draw_progress(StepLedger* ledger, double done, double draws) {
  double elapsed = 0;
  if (progress_note_due(&ledger->analysis_clock, &elapsed))
    host_write_message(kCatalogueProcedure, kMessageAssessProgress, elapsed, done, draws,
                       progress_seconds_left(elapsed, done, draws));
}

// Each group's F_g (groups x lanes) becomes H_g: from the stratum's last
// group back, the running sum of F_h / S0(h).
[[gnu::always_inline]] inline void cumulate_later_groups(const AssessSample& s, double* h) {
  for (int32_t stratum = 0; stratum < s.stratum_count; ++stratum) {
    DrawLanes later = {};
    for (int32_t g = s.first_group[stratum + 1] - 1; g >= s.first_group[stratum]; --g) {
      double* own = h + static_cast<int64_t>(g) * kLanes;
      later += s.inverse_s0[g] * lanes_at(own);
      lanes_at(own) = later;
    }
  }
}

// sum_residuals for P parameters (kAnyParameters: the model's p, summed in
// `out`; else in registers, the loop over them unrolled). A group's part
// is the running sum where its last event leaves it less where its first
// event found it: a group's events are next to each other, so its slot
// holds the sum found until its last event is added.
template <int32_t P>
[[gnu::always_inline]] inline void sum_residuals_of(const AssessSample& s, const double* sums, double* out,
                                                    double* group_scores, double* group_weights) {
  const int32_t p = P == kAnyParameters ? s.p : P;
  const int64_t lanes = static_cast<int64_t>(p) * kLanes;
  DrawLanes held[P == kAnyParameters ? 1 : P] = {};
  auto sum = [&](int32_t c) -> auto& {
    if constexpr (P == kAnyParameters)
      return lanes_at(out + static_cast<int64_t>(c) * kLanes);
    else
      return held[c];
  };
  if constexpr (P == kAnyParameters) std::fill(out, out + lanes, 0.0);
  if (group_weights != nullptr)
    std::fill(group_weights, group_weights + static_cast<int64_t>(s.group_count) * kLanes, 0.0);
  for (int32_t e = 0; e < s.event_count; ++e) {
    const int32_t group = s.event_group[e];
    double* own = group_scores != nullptr ? group_scores + static_cast<int64_t>(group) * lanes : nullptr;
    if (own != nullptr && (e == 0 || s.event_group[e - 1] != group))
      for (int32_t c = 0; c < p; ++c) lanes_at(own + static_cast<int64_t>(c) * kLanes) = sum(c);
    const DrawLanes g = lanes_at(sums + static_cast<int64_t>(e) * kLanes);
    if (group_weights != nullptr) lanes_at(group_weights + static_cast<int64_t>(group) * kLanes) += g;
    const double* a = s.residual + static_cast<int64_t>(e) * p;
    for (int32_t c = 0; c < p; ++c) sum(c) += g * a[c];
    if (own != nullptr && (e + 1 == s.event_count || s.event_group[e + 1] != group))
      for (int32_t c = 0; c < p; ++c)
        lanes_at(own + static_cast<int64_t>(c) * kLanes) = sum(c) - lanes_at(own + static_cast<int64_t>(c) * kLanes);
  }
  if constexpr (P != kAnyParameters)
    for (int32_t c = 0; c < p; ++c) lanes_at(out + static_cast<int64_t>(c) * kLanes) = held[c];
  if (group_weights != nullptr) cumulate_later_groups(s, group_weights);
}

template <int32_t... Counts>
[[gnu::always_inline]] inline void sum_residuals_for_parameters(const AssessSample& s, const double* sums, double* out,
                                                                double* group_scores, double* group_weights,
                                                                std::integer_sequence<int32_t, Counts...>) {
  const bool unrolled =
      ((s.p == Counts + 1 ? (sum_residuals_of<Counts + 1>(s, sums, out, group_scores, group_weights), true) : false) ||
       ...);
  if (!unrolled) sum_residuals_of<kAnyParameters>(s, sums, out, group_scores, group_weights);
}

}  // namespace

TOLMA_WIDE_VECTOR_CLONES
void sum_residuals(const AssessSample& s, const double* sums, double* out, double* group_scores,
                   double* group_weights) {
  sum_residuals_for_parameters(s, sums, out, group_scores, group_weights,
                               std::make_integer_sequence<int32_t, kUnrolledParameters>{});
}

TOLMA_WIDE_VECTOR_CLONES
void cumulate_group_weights(const AssessSample& s, const double* event_weights, double* h) {
  std::fill(h, h + static_cast<int64_t>(s.group_count) * kLanes, 0.0);
  for (int32_t e = 0; e < s.event_count; ++e) {
    double* own = h + static_cast<int64_t>(s.event_group[e]) * kLanes;
    lanes_at(own) += lanes_at(event_weights + static_cast<int64_t>(e) * kLanes);
  }
  cumulate_later_groups(s, h);
}

bool simulate_draws(AssessRun& run, const AssessDrawTask* tasks, int32_t task_count, bool columns, bool directions) {
  ProcedureState* state = run.state;
  const AssessSample& s = run.sample;
  const int32_t draws = assess_draw_count(*run.request);
  if (draws == 0 || task_count == 0) return true;
  const int64_t per_draw =
      std::max<int64_t>(1, s.multiplier_count + s.event_count + (columns ? s.group_count : 0) +
                               (directions ? static_cast<int64_t>(s.group_count) * s.p : 0));
  const int64_t batches = std::max<int64_t>(
      {1, kBlockValues / per_draw / kLanes, std::min(kLeastBatches, kRoomiestBlockValues / per_draw / kLanes)});
  const auto per_block = static_cast<int32_t>(std::min<int64_t>(batches, (draws + kLanes - 1) / kLanes) * kLanes);
  int64_t task_scratch = 0;
  for (int32_t t = 0; t < task_count; ++t) task_scratch = std::max(task_scratch, tasks[t].scratch_doubles);
  AssessNormalDraws multipliers;
  BlockJob job{&run, tasks, task_count, columns, directions, &multipliers, 0, nullptr, 0, nullptr,
               static_cast<int64_t>(s.p) * kLanes + task_scratch, {0}, {0}};
  const double slots = 1.0 + fit_helper_count(&state->fit.fit_workers, state->ledger.step_pool);
  const double block = per_block;
  AssessDrawBlock& b = run.block;
  // The small blocks first, then the large ones in one: a large block has
  // its pages mapped by the runtime's threads, and the allocations behind
  // it would wait for them.
  b.residual_sums = assess_doubles(&state->ledger, block * s.p);
  b.group_weights = b.residual_sums != nullptr && columns ? assess_doubles(&state->ledger, block * s.group_count) : nullptr;
  b.directions = b.residual_sums != nullptr && (b.group_weights != nullptr || !columns) && directions
                     ? assess_doubles(&state->ledger, block * s.p)
                     : nullptr;
  b.group_scores = b.directions != nullptr ? assess_doubles(&state->ledger, block * s.group_count * s.p) : nullptr;
  const bool shared = b.residual_sums != nullptr && (b.group_weights != nullptr || !columns) &&
                      (b.group_scores != nullptr || !directions);
  job.slots = shared ? assess_doubles(&state->ledger, slots * static_cast<double>(job.slot_doubles)) : nullptr;
  RandomStream* stream = job.slots != nullptr ? create_random_stream(run.request->stream_seed) : nullptr;
  if (job.slots != nullptr && stream == nullptr) assess_memory_refused(&state->ledger);
  const int64_t most = static_cast<int64_t>(per_block) * s.multiplier_count;
  // Where each event record takes one multiplier, that is its sum.
  const bool own_sums = !std::all_of(s.multiplier_run, s.multiplier_run + s.event_count, [](int32_t f) { return f == 1; });
  const double normal_doubles = block * std::max<int64_t>(1, s.multiplier_count);
  const double sum_doubles = own_sums ? block * s.event_count : 0.0;
  const AssessNormalDraws::Room room = AssessNormalDraws::room_for(most);
  double* large = stream != nullptr
                      ? assess_doubles(&state->ledger, normal_doubles + sum_doubles + static_cast<double>(room.doubles))
                      : nullptr;
  double* normals = large;
  const bool ready = large != nullptr;
  if (ready) {
    b.sums = own_sums ? normals + static_cast<int64_t>(normal_doubles) : normals;
    multipliers.start(state, stream, most, s.multiplier_count,
                      normals + static_cast<int64_t>(normal_doubles + sum_doubles));
  }
  auto block_draws = [&](int32_t first) { return std::min(per_block, draws - first + 1); };
  if (ready) {
    multipliers.plan_ahead(static_cast<int64_t>(block_draws(1)) * s.multiplier_count);
    multipliers.draw_ahead();
  }
  start_progress_clock(&state->ledger.analysis_clock);
  for (int32_t first = 1; ready && first <= draws; first += per_block) {
    b.first = first;
    b.count = block_draws(first);
    multipliers.next(normals, static_cast<int64_t>(b.count) * s.multiplier_count);
    job.normals = normals;
    job.batches = (b.count + kLanes - 1) / kLanes;
    job.ahead = 0;
    share_block_work(run, job, &prepare_claimed_batches, job.batches);
    const int32_t next_first = first + per_block;
    job.ahead = next_first <= draws ? static_cast<int64_t>(block_draws(next_first)) * s.multiplier_count : 0;
    if (job.ahead > 0) multipliers.plan_ahead(job.ahead);
    share_block_work(run, job, &simulate_claimed_batches, simulation_runs(job) * task_count + (job.ahead > 0 ? 1 : 0));
    note_draw_progress(&state->ledger, first - 1.0 + b.count, draws);
  }
  if (stream != nullptr) free_random_stream(stream);
  for (void* memory : {static_cast<void*>(large), static_cast<void*>(b.residual_sums),
                       static_cast<void*>(b.group_weights), static_cast<void*>(b.directions),
                       static_cast<void*>(b.group_scores),
                       static_cast<void*>(job.slots)})
    if (memory != nullptr) pool_free(state->ledger.group_pool, memory);
  run.block = AssessDrawBlock{};
  return ready;
}

const double* draw_multiplier_sums(const AssessRun& run, int32_t draw) {
  return run.block.sums + batch_offset(run, draw) * run.sample.event_count;
}

const double* draw_residual_sum(const AssessRun& run, int32_t draw) {
  return run.block.residual_sums + batch_offset(run, draw) * run.sample.p;
}

const double* draw_group_weights(const AssessRun& run, int32_t draw) {
  return run.block.group_weights + batch_offset(run, draw) * run.sample.group_count;
}

const double* draw_direction(const AssessRun& run, int32_t draw) {
  return run.block.directions + batch_offset(run, draw) * run.sample.p;
}

const double* draw_group_scores(const AssessRun& run, int32_t draw) {
  return run.block.group_scores + batch_offset(run, draw) * run.sample.group_count * run.sample.p;
}

int32_t batch_draws(const AssessRun& run, int32_t draw) {
  return std::min(kLanes, assess_draw_count(*run.request) - draw + 1);
}

int32_t batch_paths(const AssessRun& run, int32_t draw) {
  return std::clamp(run.request->npaths - draw + 1, 0, batch_draws(run, draw));
}
