// Pools through the module's wrappers and the host's pool services.
#include <cstring>
#include <thread>
#include <vector>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "output/message_log.h"
#include "memory/large_array.h"
#include "memory/pool_registry.h"
#include "support/module_host.h"

namespace {

// Allocates, resizes and frees through the module's pool wrappers, then asks the host's pool
// registry, reached through pools(), what is really held. Block counts show whether a free or a
// move left anything behind. Allocations that may end the step run inside run_step, where a flag
// set after the call tells a return from an unwinding. Pools made outside a step are destroyed by
// hand in most tests, while a pool of the step kind made within a step goes when that step ends.
class PoolsTest : public ModuleHostTest {
 protected:
  rt::PoolRegistry& pools() { return host_.pools(); }
};

TEST_F(PoolsTest, BlocksAreZeroFilledAndFreeingReturnsNull) {
  HostPool* pool = host_create_pool(0, 1024, kPoolKindPass);
  for (int32_t flags : {kPoolPlain, kPoolZeroed, kPoolMayFail, kPoolNamed}) {
    auto* block = static_cast<unsigned char*>(pool_alloc(pool, 4096, flags));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << "flags " << flags << " byte " << i;
    // The block is dirtied before it is freed, so the next round would find 0xFF if the same
    // memory came back without being cleared.
    std::memset(block, 0xFF, 4096);
    EXPECT_EQ(pool_free(pool, block), nullptr);
  }
  // A size of 0 is passed through and still gives a block of its own.
  void* empty = pool_alloc(pool, 0, kPoolPlain);
  EXPECT_NE(empty, nullptr);
  // The four blocks of the loop are gone, so the one counted is the block of size 0.
  EXPECT_EQ(pools().block_count(pool), 1);
  host_destroy_pool(pool);
}

TEST_F(PoolsTest, DestroyingAPoolFreesEveryBlockEvenAfterSomeWereFreed) {
  HostPool* pool = host_create_pool(0, 1024, kPoolKindByGroup);
  void* blocks[5];
  for (void*& b : blocks) b = pool_alloc_3004(pool, 100);
  pool_free(pool, blocks[1]);
  pool_free(pool, blocks[3]);
  EXPECT_EQ(pools().block_count(pool), 3);
  host_destroy_pool(pool);
  EXPECT_FALSE(pools().is_pool(pool));
}

TEST_F(PoolsTest, ReallocationKeepsContentsAndZeroesTheGrowth) {
  HostPool* pool = host_create_pool(0, 1024, 0);
  auto* block = static_cast<int32_t*>(pool_alloc_3006(pool, 4 * sizeof(int32_t)));
  for (int i = 0; i < 4; ++i) block[i] = i + 1;
  // The block grows from 16 to 256 bytes: the first four integers must be carried over and the
  // other 60 read as zero.
  auto* grown = static_cast<int32_t*>(host_pool_realloc(pool, block, -1, 64 * sizeof(int32_t), kPoolRealloc));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(grown[i], i + 1);
  for (int i = 4; i < 64; ++i) EXPECT_EQ(grown[i], 0);
  auto* shrunk = static_cast<int32_t*>(host_pool_realloc(pool, grown, -1, 2 * sizeof(int32_t), kPoolRealloc));
  EXPECT_EQ(shrunk[1], 2);
  // Two reallocations still leave one block: a moved block replaces the old one and is not held
  // beside it.
  EXPECT_EQ(pools().block_count(pool), 1);
  host_destroy_pool(pool);
}

TEST_F(PoolsTest, ReallocationAcrossTheLargeBlockSizeKeepsContentsBothWays) {
  // 8 MB and more are mapped apart from the heap: growing into that size,
  // shrinking out of it and destroying the pool with one held all work.
  HostPool* pool = host_create_pool(0, 1024, 0);
  // 9 MB, just above the 8 MB limit, while the 16 and 32 byte sizes used with it stay on the heap.
  const int32_t large = 9 << 20;
  auto* block = static_cast<uint8_t*>(pool_alloc_3006(pool, 16));
  std::memset(block, 7, 16);
  auto* grown = static_cast<uint8_t*>(host_pool_realloc(pool, block, -1, large, kPoolRealloc));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[15], 7);
  EXPECT_EQ(grown[16], 0);
  EXPECT_EQ(grown[large - 1], 0);
  grown[large - 1] = 9;
  auto* shrunk = static_cast<uint8_t*>(host_pool_realloc(pool, grown, -1, 32, kPoolRealloc));
  EXPECT_EQ(shrunk[15], 7);
  EXPECT_EQ(shrunk[16], 0);
  pool_free(pool, shrunk);
  void* held = pool_alloc_3006(pool, large);
  ASSERT_NE(held, nullptr);
  std::memset(held, 1, large);
  EXPECT_EQ(pools().block_count(pool), 1);
  host_destroy_pool(pool);
}

TEST_F(PoolsTest, TheLargestBlocksOfAStepComeZeroedWithTheirPagesMappedOnTheRuntimesThreads) {
  // 64 MB and more: two threads map the pages beside the step's thread,
  // which has the block at once; it reads and writes as any other.
  int asked = 0;
  // The source counts how often it is asked. One request is expected for the whole step, so the
  // smaller blocks must not ask for threads.
  pools().set_thread_source([&asked] {
    ++asked;
    return 3;
  });
  // The odd 12345 bytes make the block end inside a page, so the last, partly used page is covered
  // as well.
  const int32_t large = (64 << 20) + 12345;
  // It takes the place of the block kept for one that need not start
  // zeroed, which would else lie idle beside it.
  const size_t kept_bytes = size_t{3} << 20;
  {
    rt::LargeBlock kept(kept_bytes);
    std::memset(kept.data(), 7, kept_bytes);
  }
  EXPECT_EQ(run_step([&] {
    HostPool* pool = host_create_pool(0, 1024, 0);
    auto* block = static_cast<uint8_t*>(pool_alloc_3006(pool, large));
    ASSERT_NE(block, nullptr);
    // This block may come back with old contents. A 7 in its last byte would mean that the kept
    // block was still there, though the large one should have taken its place.
    const rt::LargeBlock after = rt::LargeBlock::unzeroed(kept_bytes);
    EXPECT_EQ(static_cast<const char*>(after.data())[kept_bytes - 1], 0);
    // The stride is just under 4096 bytes, so no page of that size is skipped and the offset
    // within the page shifts. It misses the final byte, which is checked separately.
    for (int32_t at = 0; at < large; at += 4093) ASSERT_EQ(block[at], 0) << at;
    EXPECT_EQ(block[large - 1], 0);
    block[0] = block[large - 1] = 5;
    host_destroy_pool(pool);
  }), 0);
  EXPECT_EQ(asked, 1);
  // The source refers to the local counter and must be removed before the counter goes out of
  // scope.
  pools().set_thread_source(nullptr);
}

TEST_F(PoolsTest, RefusedMayFailAllocationIsNullWithAPositiveLastError) {
  HostPool* pool = host_create_pool(0, 1024, 0);
  ASSERT_NE(pool_alloc(pool, 8, kPoolMayFail), nullptr);
  // A successful allocation leaves the last error at 0, so the positive values below come from the
  // refusals; the check after refusing ends shows that success clears it again.
  EXPECT_EQ(host_last_error(), 0);
  pools().set_refusing(pool, true);
  for (int32_t flags : {kPoolMayFail, kPoolMayFail2, kPoolMayFail4, kPoolMayFail6, kPoolTested}) {
    EXPECT_EQ(pool_alloc(pool, 8, flags), nullptr);
    EXPECT_GT(host_last_error(), 0);
  }
  host_report_error_code(host_last_error());
  EXPECT_NE(log_.back().find("ran out of memory"), std::string::npos);
  pools().set_refusing(pool, false);
  EXPECT_NE(pool_alloc(pool, 8, kPoolMayFail), nullptr);
  EXPECT_EQ(host_last_error(), 0);
  // A negative size is refused whatever the flags.
  EXPECT_EQ(pool_alloc(pool, -8, kPoolMayFail), nullptr);
  EXPECT_GT(host_last_error(), 0);
  host_destroy_pool(pool);
}

TEST_F(PoolsTest, RefusedUntestedAllocationEndsTheStepWith1016) {
  bool after = false;
  const int32_t code = run_step([&] {
    // No destroy call could follow the refused allocation, since the step unwinds there; the
    // pool's kind leaves it to the end of the step.
    HostPool* pool = host_create_pool(0, 1024, kPoolKindStepFirst);
    pools().set_refusing(pool, true);
    pool_alloc_3004(pool, 64);
    after = true;
  });
  EXPECT_EQ(code, kCodeStepMemory);
  EXPECT_FALSE(after);
}

TEST_F(PoolsTest, StepAllocationSizeRefusesSizesAboveTheLargestBlock) {
  int32_t size = 0;
  // 2147483647 is the largest 32-bit signed integer and the largest size accepted.
  EXPECT_EQ(run_step([&] { size = step_allocation_size(2147483647.0, 1); }), 0);
  EXPECT_EQ(size, 2147483647);

  struct Case {
    double count, element_bytes;
  };
  // The first case is 268435456 * 8 = 2147483648, one byte too many. The second is negative, and
  // the third overflows even a double, to infinity.
  for (Case c : {Case{268435456.0, 8}, Case{-1, 8}, Case{1e300, 1e300}}) {
    bool after = false;
    // Cleared for each case, so that the single record expected below belongs to this one.
    host_.messages().clear();
    EXPECT_EQ(run_step([&] {
                step_allocation_size(c.count, c.element_bytes);
                after = true;
              }),
              kCodeStepMemory);
    EXPECT_FALSE(after);
    const auto records = host_.messages().find(kCatalogueProcedure, kMessageAllocationTooLarge);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments.at(0), rt::MessageArgument(c.count * c.element_bytes));
  }
}

TEST_F(PoolsTest, StepPoolIsFreshForEachStepAndStepPoolsAreDestroyedAtItsEnd) {
  HostPool* outside = host_create_pool(0, 1024, 0);
  // The standing pools, the step pool among them, are already in this count; within the step only
  // made_in_step adds to it.
  const int64_t pools_before = pools().pool_count();
  run_step([&] {
    pool_alloc_3006(host_.vector()->step_pool, 400);
    HostPool* made_in_step = host_create_pool(0, 1024, kPoolKindStepFirst);
    pool_alloc_3004(made_in_step, 10);
    EXPECT_EQ(pools().pool_count(), pools_before + 1);
  });
  // The step's own pool went with the step, and the step pool is new.
  EXPECT_EQ(pools().pool_count(), pools_before);
  EXPECT_TRUE(pools().is_pool(outside));
  EXPECT_TRUE(pools().is_pool(host_.vector()->step_pool));
  // The 400 bytes allocated in the step were never freed, so a count of 0 shows that the step pool
  // was replaced, not carried over.
  EXPECT_EQ(pools().block_count(host_.vector()->step_pool), 0);
  EXPECT_TRUE(pools().is_pool(host_.vector()->global_pool));
}

TEST_F(PoolsTest, NamedPoolsAreSharedByWorkerThreads) {
  KernelServices* ks = host_.kernel_services();
  int64_t options = 0;
  HostPool* named = ks->create_named_pool(ks, &options, 0, "Levelize pool");
  HostPool* from_slot = nullptr;
  EXPECT_EQ(host_create_named_pool(&from_slot, 0, 1024, 6, nullptr), 0);
  ASSERT_NE(named, nullptr);
  ASSERT_NE(from_slot, nullptr);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([named] {
      for (int i = 0; i < 500; ++i) {
        void* keep = pool_alloc(named, 32, kPoolNamed);
        void* drop = pool_alloc(named, 48, kPoolNamed);
        pool_free(named, drop);
        (void)keep;
      }
    });
  for (std::thread& t : workers) t.join();
  // Four workers keep 500 blocks each and free the other 500, which leaves 2000. A registry that
  // lost an update between threads would miss this number.
  EXPECT_EQ(pools().block_count(named), 2000);
  host_destroy_pool(named);
  host_destroy_pool(from_slot);
}

}  // namespace
