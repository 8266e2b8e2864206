// The ASSESS multipliers: takes of the stream's normal variates laid out
// in the draws' batches of kDrawLanes, the k-th deviate of a take
// (multiplier j = k mod per_draw of draw q = k / per_draw) at
//   (q / lanes) x per_draw x lanes + j x lanes + q mod lanes.
// Against the independent sequence normal_variates gives one at a time on
// a fresh stream of the same seed, exactly: takes of whole blocks, shorter
// ones and a last one short of a batch, an odd count per draw (a draw ends
// in the middle of a pair), some takes drawn ahead on one thread while the
// others turn each piece into deviates as it is drawn, some drawn when
// taken; on one thread and on four.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"
#include "assess/assess_checks.h"
#include "assess/assess_normal_draws.h"
#include "assess/assess_sample.h"
#include "host/fit_workers.h"
#include "rng/random_stream.h"
#include "host/system_options.h"
#include "support/module_host.h"

namespace {

constexpr uint64_t kSeed = 4711;
constexpr int64_t kPerDraw = 3001;
// Draws per take: the largest take is 12 draws.
constexpr int32_t kTakes[] = {8, 12, 4, 8, 12, 3};
constexpr int32_t kMostDraws = 12;

struct AheadJob {
  AssessNormalDraws* draws;
  std::atomic<int32_t> claimed{0};
};

// The first thread draws the uniforms, every thread makes deviates.
void draw_and_transform(SharedFitWork& share) {
  auto& job = *static_cast<AheadJob*>(share.job);
  if (job.claimed.fetch_add(1) == 0) job.draws->draw_ahead();
  job.draws->transform_ahead();
}

class AssessNormalDrawsTest : public ModuleHostTest {};

TEST_F(AssessNormalDrawsTest, TakesAreTheStreamsNormalVariatesInTheLaneLayout) {
  for (const char* threads : {"NOTHREADS", "THREADS"}) {
    SCOPED_TRACE(threads);
    host_.options().set(threads, "");
    host_.options().set("CPUCOUNT", "4");
    EXPECT_EQ(run_step_on_state([&](ProcedureState& state) {
                state.ledger.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
                state.ledger.group_pool = host_create_pool(0, 1024, kPoolKindByGroup);
                const int64_t most = kMostDraws * kPerDraw;
                RandomStream* stream = create_random_stream(kSeed);
                RandomStream* reference = create_random_stream(kSeed);
                const AssessNormalDraws::Room room = AssessNormalDraws::room_for(most);
                double* memory = assess_doubles(&state.ledger, static_cast<double>(room.doubles));
                ASSERT_NE(memory, nullptr);
                AssessNormalDraws draws;
                draws.start(&state, stream, most, kPerDraw, memory);
                std::vector<double> out(static_cast<size_t>(most));
                draws.plan_ahead(kTakes[0] * kPerDraw);
                draws.draw_ahead();
                const int32_t takes = static_cast<int32_t>(std::size(kTakes));
                for (int32_t t = 0; t < takes; ++t) {
                  SCOPED_TRACE(t);
                  const int64_t count = kTakes[t] * kPerDraw;
                  draws.next(out.data(), count);
                  // The take after an even one is drawn ahead on the workers.
                  if (t + 1 < takes && t % 2 == 0) {
                    draws.plan_ahead(kTakes[t + 1] * kPerDraw);
                    AheadJob job{&draws};
                    share_fit_work(&state.fit.fit_workers, state.ledger.step_pool, &draw_and_transform, &job, 3);
                  }
                  int64_t wrong = 0;
                  for (int64_t k = 0; k < count; ++k) {
                    const int64_t q = k / kPerDraw, j = k % kPerDraw;
                    const double expected = normal_variates(reference);
                    const double got = out[static_cast<size_t>((q / kDrawLanes) * kPerDraw * kDrawLanes +
                                                               j * kDrawLanes + q % kDrawLanes)];
                    if (got != expected && wrong++ < 3) ADD_FAILURE() << "deviate " << k << ": " << got << " " << expected;
                  }
                  EXPECT_EQ(wrong, 0);
                }
                free_random_stream(stream);
                free_random_stream(reference);
                close_fit_workers(&state.fit.fit_workers);
              }),
              0);
  }
}

}  // namespace
