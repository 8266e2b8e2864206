// The ASSESS draws, a block of consecutive draws at a time: the normal
// multipliers of the block's draws from the stream (assess_normal_draws.h),
// then draw by draw their sums per event record and, for the PH checks,
// the draw's B = V sum_i G_i a_i, and every check's simulation of the
// draw, in one piece of work; the next block's uniforms are drawn
// meanwhile. A block holds a bounded number of multipliers, so the draws take
// the same memory however many they are, and that memory is used again
// from block to block rather than touched afresh.
//
// Each draw's sums, B, supremum and path are computed as a whole by one
// thread, from the same values in the same order whatever the block and
// whatever the thread, so the draws go to the fit's workers in any order
// and give the same results on any number of threads.
#include <algorithm>
#include <atomic>

#include "frontend/statement_requests.h"
#include "host/pools.h"
#include "inference/assess_checks.h"
#include "inference/assess_normal_draws.h"
#include "likelihood/fit_workers.h"
#include "rng/random_stream.h"

namespace {

// The most multipliers and sums a block holds (32 MB of doubles); a block
// has one draw at least.
constexpr int64_t kBlockValues = int64_t{1} << 22;

struct BlockJob {
  AssessRun* run;
  const AssessDrawTask* tasks;
  int32_t task_count;
  bool columns;
  bool directions;
  AssessNormalDraws* multipliers;
  int64_t ahead;           // multipliers of the next block, whose uniforms one thread draws meanwhile; 0: none
  const double* normals;   // the block's multipliers, M per draw
  double* sums;            // N per draw
  double* slots;           // per thread: p doubles for a draw's residual sum, then the tasks' scratch
  int64_t slot_doubles;
  std::atomic<int32_t> next_item;
  std::atomic<int32_t> next_slot;
};

// The multiplier sums of the block's draw `index`, its sum_i G_i a_i and,
// with the checks that use them, the groups' H and B. The residual sum is
// gathered in the thread's own `work` (p doubles) and then stored, so that
// no other thread's draw shares the cache lines it adds into.
void prepare_draw(BlockJob& job, int32_t index, double* work) {
  AssessRun& run = *job.run;
  const AssessSample& s = run.sample;
  const double* normals = job.normals + static_cast<int64_t>(index) * s.multiplier_count;
  double* sums = job.sums + static_cast<int64_t>(index) * s.event_count;
  for (int32_t e = 0; e < s.event_count; ++e) {
    const double* g = normals + s.first_multiplier[e];
    double sum = 0;
    for (int32_t i = 0; i < s.multiplier_run[e]; ++i) sum += g[i];
    sums[e] = sum;
  }
  const int32_t p = s.p;
  std::fill(work, work + p, 0.0);
  for (int32_t e = 0; e < s.event_count; ++e)
    if (sums[e] != 0.0)
      for (int32_t c = 0; c < p; ++c) work[c] += sums[e] * event_residual(s, e, c);
  std::copy(work, work + p, run.block.residual_sums + static_cast<int64_t>(index) * p);
  if (job.columns)
    cumulate_group_weights(s, sums, run.block.group_weights + static_cast<int64_t>(index) * s.group_count);
  if (!job.directions) return;
  double* b = run.block.directions + static_cast<int64_t>(index) * p;
  for (int32_t r = 0; r < p; ++r) {
    double sum = 0;
    for (int32_t c = 0; c < p; ++c) sum += run.covariance[static_cast<int64_t>(r) * p + c] * work[c];
    b[r] = sum;
  }
}

double* claim_slot(BlockJob& job) {
  return job.slots + static_cast<int64_t>(job.next_slot.fetch_add(1)) * job.slot_doubles;
}

// The first item, with a block to follow, draws that block's uniforms
// meanwhile; each other item is one draw: its sums and what the checks
// share, then every task's simulation of it, so that the tasks read the
// draw's sums while they are at hand.
void simulate_claimed_draws(SharedFitWork& share) {
  auto& job = *static_cast<BlockJob*>(share.job);
  double* work = claim_slot(job);
  double* scratch = work + job.run->sample.p;
  const AssessDrawBlock& block = job.run->block;
  const int32_t first_draw_item = job.ahead > 0 ? 1 : 0;
  const int32_t items = first_draw_item + block.count;
  for (int32_t i; (i = job.next_item.fetch_add(1)) < items;) {
    if (i < first_draw_item) {
      job.multipliers->draw_ahead(job.ahead);
      continue;
    }
    const int32_t index = i - first_draw_item;
    prepare_draw(job, index, work);
    for (int32_t t = 0; t < job.task_count; ++t) job.tasks[t].simulate(job.tasks[t].check, block.first + index, scratch);
  }
}

void share_block_work(AssessRun& run, BlockJob& job, SharedWorkFn work, int32_t items) {
  job.next_item = 0;
  job.next_slot = 0;
  const int32_t helpers = std::min(fit_helper_count(run.state), items - 1);
  if (helpers <= 0) {
    SharedFitWork alone{&job, {false}};
    work(alone);
    return;
  }
  share_fit_work(run.state, work, &job, helpers);
}

}  // namespace

bool simulate_draws(AssessRun& run, const AssessDrawTask* tasks, int32_t task_count, bool columns, bool directions) {
  ProcedureState* state = run.state;
  const AssessSample& s = run.sample;
  const int32_t draws = assess_draw_count(*run.request);
  if (draws == 0 || task_count == 0) return true;
  const int64_t per_draw = std::max<int64_t>(1, s.multiplier_count + s.event_count + (columns ? s.group_count : 0));
  const auto per_block = static_cast<int32_t>(std::clamp<int64_t>(kBlockValues / per_draw, 1, draws));
  int64_t task_scratch = 0;
  for (int32_t t = 0; t < task_count; ++t) task_scratch = std::max(task_scratch, tasks[t].scratch_doubles);
  AssessNormalDraws multipliers;
  BlockJob job{&run, tasks, task_count, columns, directions, &multipliers, 0, nullptr, nullptr, nullptr,
               s.p + task_scratch, {0}, {0}};
  const double slots = 1.0 + fit_helper_count(state);
  const double block = per_block;
  double* normals = assess_doubles(state, block * std::max<int64_t>(1, s.multiplier_count));
  job.sums = normals != nullptr ? assess_doubles(state, block * s.event_count) : nullptr;
  AssessDrawBlock& b = run.block;
  b.residual_sums = job.sums != nullptr ? assess_doubles(state, block * s.p) : nullptr;
  b.group_weights = b.residual_sums != nullptr && columns ? assess_doubles(state, block * s.group_count) : nullptr;
  b.directions = b.residual_sums != nullptr && (b.group_weights != nullptr || !columns) && directions
                     ? assess_doubles(state, block * s.p)
                     : nullptr;
  const bool shared = b.residual_sums != nullptr && (b.group_weights != nullptr || !columns) &&
                      (b.directions != nullptr || !directions);
  job.slots = shared ? assess_doubles(state, slots * static_cast<double>(job.slot_doubles)) : nullptr;
  RandomStream* stream = job.slots != nullptr ? create_random_stream(run.request->stream_seed) : nullptr;
  if (job.slots != nullptr && stream == nullptr) assess_memory_refused(state);
  const int64_t most = static_cast<int64_t>(per_block) * s.multiplier_count;
  const bool ready = stream != nullptr && multipliers.start(state, stream, most);
  auto block_draws = [&](int32_t first) { return std::min(per_block, draws - first + 1); };
  if (ready) multipliers.draw_ahead(most);
  for (int32_t first = 1; ready && first <= draws; first += per_block) {
    run.block.first = first;
    run.block.count = block_draws(first);
    multipliers.next(normals, static_cast<int64_t>(run.block.count) * s.multiplier_count);
    job.normals = normals;
    run.block.sums = job.sums;
    const int32_t next_first = first + per_block;
    job.ahead = next_first <= draws ? static_cast<int64_t>(block_draws(next_first)) * s.multiplier_count : 0;
    share_block_work(run, job, &simulate_claimed_draws, run.block.count + (job.ahead > 0 ? 1 : 0));
  }
  multipliers.finish();
  if (stream != nullptr) free_random_stream(stream);
  for (void* memory : {static_cast<void*>(normals), static_cast<void*>(job.sums), static_cast<void*>(b.residual_sums),
                       static_cast<void*>(b.group_weights), static_cast<void*>(b.directions),
                       static_cast<void*>(job.slots)})
    if (memory != nullptr) pool_free(state->group_pool, memory);
  run.block = AssessDrawBlock{};
  return ready;
}

const double* draw_multiplier_sums(const AssessRun& run, int32_t draw) {
  return run.block.sums + static_cast<int64_t>(draw - run.block.first) * run.sample.event_count;
}

const double* draw_residual_sum(const AssessRun& run, int32_t draw) {
  return run.block.residual_sums + static_cast<int64_t>(draw - run.block.first) * run.sample.p;
}

const double* draw_group_weights(const AssessRun& run, int32_t draw) {
  return run.block.group_weights + static_cast<int64_t>(draw - run.block.first) * run.sample.group_count;
}

const double* draw_direction(const AssessRun& run, int32_t draw) {
  return run.block.directions + static_cast<int64_t>(draw - run.block.first) * run.sample.p;
}
