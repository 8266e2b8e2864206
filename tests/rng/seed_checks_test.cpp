// Seeds given as doubles, the conversions to seed words, and automatic seeds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "family_harness.h"
#include "rng/auto_seed.h"
#include "rng/murmur_hash.h"
#include "rng/seed_conversions.h"
#include "rng_host.h"

namespace {

class SeedChecksTest : public RngHostTest {};

TEST_F(SeedChecksTest, SeedsGivenAsDoublesAreKeptOrMappedIntoRange) {
  const double missing = std::bit_cast<double>(0xFFFFD10000000000ull);
  EXPECT_EQ(rng_validate_seed(3.0, UINT32_MAX), 3.0);
  EXPECT_EQ(rng_validate_seed(4294967295.0, UINT32_MAX), 4294967295.0);
  EXPECT_EQ(rng_validate_seed(-1.0, UINT32_MAX), 0.0);
  EXPECT_EQ(rng_validate_seed(0.0, UINT32_MAX), 0.0);
  EXPECT_EQ(rng_validate_seed(missing, UINT32_MAX), 0.0);
  // Not whole, too large, infinite or not a number: a whole number from the
  // mantissa, from 1 to min(largest, 2^53) - 2.
  for (double x : {3.5, std::ldexp(1.0, 40), HUGE_VAL, std::nan("")}) {
    const double y = rng_validate_seed(x, UINT32_MAX);
    EXPECT_EQ(y, std::floor(y)) << x;
    EXPECT_GE(y, 1.0) << x;
    EXPECT_LE(y, 4294967293.0) << x;
  }
  // 3.5 = 0.875 x 2^2: (0.875 - 0.5) x 2 x (2^32 - 3) + 1, rounded down.
  EXPECT_EQ(rng_validate_seed(3.5, UINT32_MAX), std::floor(0.75 * 4294967293.0 + 1));
  const double wide = rng_validate_seed(1e300, UINT64_MAX);
  EXPECT_LE(wide, 9007199254740990.0);
}

TEST_F(SeedChecksTest, DoublesBecomeWordsByWayOfDoublePrecision) {
  EXPECT_EQ(double_to_u64(3.9), 3u);
  EXPECT_EQ(double_to_u64(9223372036854775808.0), 1ull << 63);
  EXPECT_EQ(double_to_u64(18446744073709549568.0), 18446744073709549568ull);
  EXPECT_EQ(double_to_u64(1e30), UINT64_MAX);
  EXPECT_EQ(double_to_u64(-1.0), UINT64_MAX);
  EXPECT_EQ(double_to_u64(std::nan("")), 0u);
  EXPECT_EQ(fold_to_u32(0x0000000500000003ull), 6u);
}

TEST_F(SeedChecksTest, SeedSlotsForDoublesAndZeroTakeAutomaticSeeds) {
  set_option("kqbug.RNGSEED", "777");
  Family mh3(&install_mh3);
  mh3.d.seed_from_u64(mh3.state(), 0);
  EXPECT_EQ(mh3.d.next_u64(mh3.state()), fmix64(777));
  mh3.d.seed_from_double(mh3.state(), -2.0);
  EXPECT_EQ(mh3.d.next_u64(mh3.state()), fmix64(777));
  mh3.d.seed_from_double(mh3.state(), 12.0);
  EXPECT_EQ(mh3.d.next_u64(mh3.state()), fmix64(12));

  Family mt(&install_mt32);
  Family reference(&install_mt32);
  mt.d.seed_from_double(mt.state(), std::bit_cast<double>(0xFFFFD10000000000ull));
  reference.d.seed_from_u32(reference.state(), 777);
  EXPECT_EQ(mt.d.next_u32(mt.state()), reference.d.next_u32(reference.state()));
}

// A processor that has RDRAND but no value ready is asked ten times and
// then the clock gives the seed: the step never waits on the instruction.
TEST_F(SeedChecksTest, AnRdrandThatNeverDeliversFallsBackToTheClockAfterTenDraws) {
  processor_has_rdrand_ = true;
  rdrand_failures_ = 1000;
  rdrand_draws_ = 0;
  EXPECT_EQ(rdrand64(), 0u);
  EXPECT_EQ(rdrand_draws_, 10);
  const uint64_t s64 = rng_auto_seed64();
  EXPECT_GE(s64, 1u);
  EXPECT_LT(s64, 1ull << 53);
  const uint32_t s32 = rng_auto_seed32();
  EXPECT_GE(s32, 1u);
  EXPECT_LE(s32, 2147483646u);
  EXPECT_EQ(rdrand_draws_, 30);

  // Two empty draws, then a value: the seed is that value.
  rdrand_failures_ = 2;
  rdrand_draws_ = 0;
  rdrand_value_ = 0xfedcba9876543210ull;
  EXPECT_EQ(rng_auto_seed64(), 0xfedcba9876543210ull >> 11);
  EXPECT_EQ(rdrand_draws_, 3);
}

TEST_F(SeedChecksTest, AutomaticSeedsStayInTheirRanges) {
  for (bool rdrand : {false, true}) {
    processor_has_rdrand_ = rdrand;
    EXPECT_EQ(rdrand_available(), rdrand ? 1 : 0);
    for (int i = 0; i < 50; ++i) {
      const uint32_t s32 = rng_auto_seed32();
      EXPECT_GE(s32, 1u);
      EXPECT_LE(s32, 2147483646u);
      const uint64_t s64 = rng_auto_seed64();
      EXPECT_GE(s64, 1u);
      EXPECT_LT(s64, 1ull << 53);
    }
  }
  set_option("kqbug.RNGSEED", "4294967296");  // low 32 bits 0: no fixed 32-bit seed
  EXPECT_EQ(rng_auto_seed64(), 4294967296ull);
  EXPECT_NE(rng_auto_seed32(), 0u);
}

}  // namespace
