// The automatic partition of the piecewise-exponential model's time axis,
// on cases worked out by hand: from the distinct event times held in the
// work array, and by the streaming partition over the records when that
// array cannot be had (the host refuses it), whose target is rounded up
// where the other's is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataprep/interval_partition.h"
#include "frontend/ground/bayes_settings.h"
#include "host/module_globals.h"
#include "host_vector.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

// Times t0 > t1 > ... given as 21, 20, ..., one event each.
std::vector<double> descending(int count) {
  std::vector<double> times;
  for (int i = count; i >= 1; --i) times.push_back(i);
  return times;
}

std::vector<double> held_bounds(const std::vector<double>& times, const std::vector<int64_t>& counts, int n) {
  std::vector<double> bounds(n);
  partition_event_times(times.data(), counts.data(), static_cast<int32_t>(times.size()), n, bounds.data());
  return bounds;
}

std::vector<double> streamed_bounds(const std::vector<double>& times, const std::vector<double>& weights, int n) {
  double total = 0;
  for (double w : weights) total += w;
  std::vector<double> bounds(n);
  StreamingPartition partition(total, n, bounds.data());
  for (size_t i = 0; i < times.size(); ++i) partition.add_event(times[i], weights[i]);
  return bounds;
}

// Ten events at 10 > 9 > ... > 1 in four intervals: target 2, then the six
// left over two intervals raise it to 3 (both ways): the highest interval
// holds 10 and 9, the next 8 and 7, the next 6, 5 and 4, the lowest 3, 2
// and 1 from 0. Twenty-one events: after two closures eleven are left over
// two intervals; the held partition keeps the target 5 (11 / 2), the
// streamed one rounds it up to 6 since 11 - 6 leaves five, so its third
// interval holds 11 ... 6 where the other's holds 11 ... 7.
TEST(IntervalPartitionTest, HeldAndStreamedPartitionsFollowTheirTargets) {
  const std::vector<double> ten = descending(10);
  EXPECT_EQ(held_bounds(ten, std::vector<int64_t>(10, 1), 4), (std::vector<double>{0, 3.5, 6.5, 8.5}));
  EXPECT_EQ(streamed_bounds(ten, std::vector<double>(10, 1.0), 4), (std::vector<double>{0, 3.5, 6.5, 8.5}));
  const std::vector<double> many = descending(21);
  EXPECT_EQ(held_bounds(many, std::vector<int64_t>(21, 1), 4), (std::vector<double>{0, 6.5, 11.5, 16.5}));
  EXPECT_EQ(streamed_bounds(many, std::vector<double>(21, 1.0), 4), (std::vector<double>{0, 5.5, 11.5, 16.5}));
  // Tied events never split: the stream meets the four events at 9 one by
  // one and closes only at a smaller time, so its highest interval holds
  // 10 and every 9; held, the four events of 9 are more than the target and
  // fill an interval of their own.
  const std::vector<double> tied{10, 9, 9, 9, 9, 8, 7, 6};
  EXPECT_EQ(streamed_bounds(tied, std::vector<double>(8, 1.0), 3), (std::vector<double>{0, 7.5, 8.5}));
  EXPECT_EQ(held_bounds({10, 9, 8, 7, 6}, {1, 4, 1, 1, 1}, 3), (std::vector<double>{0, 8.5, 9.5}));
}

// The host refuses the work array (the one "may fail" request of the
// preparation from its global pool): the pass takes the streaming
// partition over its records, FREQ weighting each event unfloored.
HostPool* refusing_pool = nullptr;
PoolAllocateFn real_allocate = nullptr;

void* refuse_work_array(HostPool* pool, int64_t size, int64_t flags) {
  if (flags == kPoolMayFail6) return nullptr;
  return real_allocate(pool, size, flags);
}

class PiecewisePartitionTest : public RiskSetFixture {};

TEST_F(PiecewisePartitionTest, ARefusedWorkArrayGivesTheStreamedPartition) {
  std::string data = "time,status,x\n";
  for (int t = 21; t >= 1; --t) data += std::to_string(t) + ",1," + std::to_string(t % 3) + "\n";
  data += "30,0,1\n";
  write_data("trial", data);
  const std::string program = "tolma data=trial; model time*status(0) = x; bayes piecewise=hazard(n=4);";
  std::vector<double> held, streamed;
  auto starts = [](std::vector<double>* out) {
    return [out](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      for (int32_t i = 0; i < state.settings.bayes->interval_count; ++i) out->push_back(state.settings.bayes->intervals[i].interval_start);
      int32_t records = 0;
      for (int32_t i = 0; i < state.settings.bayes->interval_count; ++i) records += state.settings.bayes->intervals[i].count;
      EXPECT_EQ(records, 22);
    };
  };
  prepare(program, starts(&held));
  prepare(program, starts(&streamed), [](ProcedureState&) {
    refusing_pool = module_globals().host_vector->global_pool;
    real_allocate = refusing_pool->allocate;
    refusing_pool->allocate = &refuse_work_array;
  });
  refusing_pool->allocate = real_allocate;
  EXPECT_EQ(held, (std::vector<double>{0, 6.5, 11.5, 16.5}));
  EXPECT_EQ(streamed, (std::vector<double>{0, 5.5, 11.5, 16.5}));
  EXPECT_TRUE(messages(405, 732).empty());
  EXPECT_TRUE(messages(405, 496).empty());
}

}  // namespace
