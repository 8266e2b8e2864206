// Each family reproduces its reference outputs. Published sequences: MT19937
// (the 2002 initialisation, seed 5489), the 1998 MT19937 (seed 4357),
// MT19937-64 (seed 5489), xorshift64* (seed 1), the Threefry-20 known-answer
// vectors with all-zero inputs, and the MurmurHash3 verification code. All
// other values were computed once by tools/rng_reference_values.py, an
// independent implementation (python3, stdlib only) that reproduces
// those published values first; for the families that differ from their
// namesakes (XOR128, XORGENS, PCG64I, PCG32I, and the zero-skipping of the
// 32-bit Mersenne Twisters) it follows this library's definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "family_harness.h"
#include "rng/mersenne_twister.h"
#include "rng/murmur_hash.h"
#include "rng/threefry_block.h"
#include "rng_host.h"

namespace {

class GeneratorReferenceTest : public RngHostTest {};

struct ReferenceCase {
  const char* family;
  InstallFn install;
  uint64_t seed;
  bool wide;  // seeded through seed_from_u64 and drawn with next_u64
  std::vector<uint64_t> first;
};

const ReferenceCase kReferenceCases[] = {
    {"MT32", &install_mt32, 5489, false, {3499211612u}},
    {"MT1998", &install_mt1998, 4357, false, {3510405877u}},
    {"MTHYBRID multiple of 8192 (2002 init)", &install_mthybrid, 8192, false,
     {1156523123u, 1056510191u, 2642668584u}},
    {"MT32 seed 8192", &install_mt32, 8192, false, {1156523123u, 1056510191u, 2642668584u}},
    {"MTHYBRID other seed (1998 init)", &install_mthybrid, 8193, false,
     {293599470u, 541809473u, 3181788872u}},
    {"MT1998 seed 8193", &install_mt1998, 8193, false, {293599470u, 541809473u, 3181788872u}},
    {"MT64", &install_mt64, 5489, true, {14514284786278117030ull}},
    {"XOR64", &install_xor64, 1, true, {0x47e4ce4b896cdd1dull, 0xabcfa6a8e079651dull, 0xb9d10d8feb731f57ull}},
    // XOR128 stores the sum back as its second word: only the first output
    // agrees with the published xorshift128+ for the same two state words.
    {"XOR128", &install_xor128, 1, true, {0x757e544f2f528fa6ull, 0xd5723cc46244646full, 0x5d0e25519e620967ull}},
    {"XOR1024", &install_xor1024, 1, true, {0x552c55d2f301432eull, 0x0a7be18ff3f85a2dull, 0x131e8ac278d06f27ull}},
    {"XOR4096", &install_xor4096, 1, true, {0x690ea46ffa27e202ull, 0x6feef557efaa5610ull, 0x0c5d37cab64cb18full}},
    // XORGENS adds weyl ^ (weyl >> 27), where the published xor4096i shifts by 32.
    {"XORGENS", &install_xorgens, 1, true, {0xb85497a9ba510638ull, 0x68e100a50b479104ull, 0xd00b063876877e9dull}},
    // The PCG families output from the new state and start from seed + 1.
    {"PCG64I", &install_pcg64i, 1, true, {0xba08beab5fb702dfull, 0xb8e10368e238e3e6ull, 0xd2082aad8eae2f46ull}},
    {"PCG32I", &install_pcg32i, 1, false, {0xa3fe8633u, 0x0e48fb8fu, 0x9345bae3u}},
    {"MH3", &install_mh3, 1, true, {0xb456bcfc34c2cb2cull, 0x7d6e4ac38b2b1be2ull, 0x5ab63ad545355d6aull}},
    {"RANUNI", &install_ranuni, 1, false, {397204094u, 2083249653u, 858616159u}},
    {"FRY2X64", &install_fry2x64, 42, true,
     {0xb4d573183719814full, 0x8a840edc07fcf8afull, 0xa1d7c529c7b63f82ull, 0xa12a85a993af48afull,
      0x87e4e9ad2ddb5e64ull}},
    {"FRY2X32", &install_fry2x32, 42, false, {0x551ea766u, 0xd37d0265u, 0x14541260u, 0x05192a95u, 0x5e8c8096u}},
    {"FRY4X64", &install_fry4x64, 42, true,
     {0x9fdc72b171880aedull, 0xcf6a893c0daae6ffull, 0x495d4441b99a0b23ull, 0x4f02a862a0f06790ull,
      0xc5c87dcdacc92123ull}},
};

TEST_F(GeneratorReferenceTest, FamiliesReproduceTheirReferenceOutputs) {
  for (const ReferenceCase& c : kReferenceCases) {
    SCOPED_TRACE(c.family);
    Family f(c.install);
    if (c.wide)
      f.d.seed_from_u64(f.state(), c.seed);
    else
      f.d.seed_from_u32(f.state(), static_cast<uint32_t>(c.seed));
    for (size_t i = 0; i < c.first.size(); ++i)
      EXPECT_EQ(c.wide ? f.d.next_u64(f.state()) : f.d.next_u32(f.state()), c.first[i]) << i;
  }
}

TEST_F(GeneratorReferenceTest, MersenneTwistersMatchTheirTenThousandthOutputs) {
  struct Case {
    InstallFn install;
    uint64_t seed;
    bool wide;
    uint64_t ten_thousandth;
  };
  const Case cases[] = {{&install_mt32, 5489, false, 4123659995u},
                        {&install_mt1998, 4357, false, 535193112u},
                        {&install_mt64, 5489, true, 9981545732273789042ull}};
  for (const Case& c : cases) {
    Family f(c.install);
    uint64_t value = 0;
    if (c.wide) {
      f.d.seed_from_u64(f.state(), c.seed);
      for (int i = 0; i < 10000; ++i) value = f.d.next_u64(f.state());
    } else {
      f.d.seed_from_u32(f.state(), static_cast<uint32_t>(c.seed));
      for (int i = 0; i < 10000; ++i) value = f.d.next_u32(f.state());
    }
    EXPECT_EQ(value, c.ten_thousandth) << c.seed;
  }
}

TEST_F(GeneratorReferenceTest, RanuniFollowsTheLehmerClosedForm) {
  Family f(&install_ranuni);
  f.d.seed_from_u32(f.state(), 1);
  uint32_t x = 0;
  for (int i = 0; i < 10000; ++i) x = f.d.next_u32(f.state());
  EXPECT_EQ(x, 10939054u);  // 397204094^10000 mod (2^31 - 1)
  f.d.seed_from_u32(f.state(), 1);
  EXPECT_DOUBLE_EQ(f.d.uniform_stream(f.state()), 397204094 / 2147483647.0);
}

TEST_F(GeneratorReferenceTest, ThreefryBlocksMatchKnownAnswers) {
  const uint64_t zero64[4] = {0, 0, 0, 0};
  const uint64_t ones64[4] = {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
  const uint64_t pi64[8] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull,
                            0x082efa98ec4e6c89ull, 0x452821e638d01377ull, 0xbe5466cf34e90c6cull,
                            0xc0ac29b7c97c50ddull, 0x3f84d5b5b5470917ull};
  uint64_t out64[4];
  threefry2_block<uint64_t>(zero64, zero64, out64);
  EXPECT_EQ(out64[0], 0xc2b6e3a8c2c69865ull);
  EXPECT_EQ(out64[1], 0x6f81ed42f350084dull);
  threefry2_block<uint64_t>(ones64, ones64, out64);
  EXPECT_EQ(out64[0], 0xe02cb7c4d95d277aull);
  EXPECT_EQ(out64[1], 0xd06633d0893b8b68ull);
  threefry2_block<uint64_t>(pi64, pi64 + 2, out64);
  EXPECT_EQ(out64[0], 0x263c7d30bb0f0af1ull);
  EXPECT_EQ(out64[1], 0x56be8361d3311526ull);

  const uint32_t zero32[2] = {0, 0};
  const uint32_t ones32[2] = {UINT32_MAX, UINT32_MAX};
  const uint32_t pi32[4] = {0x243f6a88u, 0x85a308d3u, 0x13198a2eu, 0x03707344u};
  uint32_t out32[2];
  threefry2_block<uint32_t>(zero32, zero32, out32);
  EXPECT_EQ(out32[0], 0x6b200159u);
  EXPECT_EQ(out32[1], 0x99ba4efeu);
  threefry2_block<uint32_t>(ones32, ones32, out32);
  EXPECT_EQ(out32[0], 0x1cb996fcu);
  EXPECT_EQ(out32[1], 0xbb002be7u);
  threefry2_block<uint32_t>(pi32, pi32 + 2, out32);
  EXPECT_EQ(out32[0], 0xc4923a9cu);
  EXPECT_EQ(out32[1], 0x483df7a0u);

  threefry4x64_block(zero64, zero64, out64);
  EXPECT_EQ(out64[0], 0x09218ebde6c85537ull);
  EXPECT_EQ(out64[1], 0x55941f5266d86105ull);
  EXPECT_EQ(out64[2], 0x4bd25e16282434dcull);
  EXPECT_EQ(out64[3], 0xee29ec846bd2e40bull);
  threefry4x64_block(ones64, ones64, out64);
  EXPECT_EQ(out64[0], 0x29c24097942bba1bull);
  EXPECT_EQ(out64[3], 0xcd29113fde32d168ull);
  threefry4x64_block(pi64, pi64 + 4, out64);
  EXPECT_EQ(out64[0], 0xbb893fd42eac50ebull);
  EXPECT_EQ(out64[3], 0x3e1070a2327bfc09ull);
}

// Keys and second keys as a stream applies them: the second key first.
TEST_F(GeneratorReferenceTest, KeyedFamiliesMatchTheirReferences) {
  {
    Family f(&install_fry2x64);
    f.d.seed_from_u64(f.state(), 42);
    f.d.second_key_from_u64(f.state(), 5);
    f.d.key_from_u64(f.state(), 3);
    EXPECT_EQ(f.d.next_u64(f.state()), 0xa233e5a157f94babull);
    EXPECT_EQ(f.d.next_u64(f.state()), 0xd3380aa8f015a17eull);
    EXPECT_EQ(f.d.next_u64(f.state()), 0x1157557fe5de556eull);
  }
  {
    Family f(&install_fry4x64);
    f.d.seed_from_u64(f.state(), 42);
    f.d.second_key_from_u64(f.state(), 5);
    f.d.key_from_u64(f.state(), 3);
    EXPECT_EQ(f.d.next_u64(f.state()), 0xe4473b29dbbfaf1full);
    EXPECT_EQ(f.d.next_u64(f.state()), 0x7a1f2e763af93b6dull);
  }
  {
    Family f(&install_mt32);
    f.d.seed_from_u32(f.state(), 5489);
    f.d.second_key_from_u32(f.state(), 9);
    f.d.key_from_u32(f.state(), 7);
    EXPECT_EQ(f.d.next_u32(f.state()), 955058766u);
    EXPECT_EQ(f.d.next_u32(f.state()), 357360302u);
  }
  {
    Family f(&install_mt64);
    f.d.seed_from_u64(f.state(), 5489);
    f.d.second_key_from_u64(f.state(), 9);
    f.d.key_from_u64(f.state(), 7);
    EXPECT_EQ(f.d.next_u64(f.state()), 7643993464663167367ull);
    EXPECT_EQ(f.d.next_u64(f.state()), 3416119596854252992ull);
  }
  {
    Family f(&install_pcg64i);
    f.d.seed_from_u64(f.state(), 1);
    f.d.key_from_u64(f.state(), 5);
    EXPECT_EQ(f.d.next_u64(f.state()), 0xdb909c1a9619ca6full);
    EXPECT_EQ(f.d.next_u64(f.state()), 0x4f6a1633823a85e7ull);
  }
}

TEST_F(GeneratorReferenceTest, SubtractKeySequenceAndWideDraws) {
  Family f(&install_subkey32);
  f.d.seed_from_u32(f.state(), 10);
  f.d.key_from_u32(f.state(), 3);
  EXPECT_EQ(f.d.next_u32(f.state()), 7u);
  EXPECT_EQ(f.d.next_u32(f.state()), 4u);
  EXPECT_EQ(f.d.next_u32(f.state()), 1u);
  EXPECT_EQ(f.d.next_u32(f.state()), 4294967294u);
  f.d.seed_from_u32(f.state(), 10);
  f.d.key_from_u32(f.state(), 3);
  EXPECT_EQ(f.d.next_u64(f.state()), (7ull << 32) | 4u);
}

TEST_F(GeneratorReferenceTest, MurmurHashesMatchTheirReferences) {
  // The verification code of the x86 32-bit hash: keys 0..255 bytes long
  // (bytes 0, 1, 2, ...) with seed 256 - length, then the hash of the hashes.
  unsigned char key[256];
  uint32_t hashes[256];
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<unsigned char>(i);
    hashes[i] = murmur3_32(key, i, 256 - i);
  }
  EXPECT_EQ(murmur3_32(hashes, sizeof hashes, 0), 0xB0F57EE3u);
  EXPECT_EQ(murmur3_32("hello", 5, 0), 0x248bfa47u);
  EXPECT_EQ(murmur3_32("hello", 5, 42), 0xe2dbd2e1u);

  const uint64_t words[3] = {1, 2, 3};
  EXPECT_EQ(murmur3_128(words, 2, 7), 0x341d6423e2748f50ull);
  EXPECT_EQ(murmur3_128(words, 3, 7), 0x08da7e27cce5fe0bull);
  EXPECT_EQ(murmur3_128(words, 0, 7), 0xd9e743ac44afd58dull);
  const uint64_t paired[2] = {5, fmix64(7)};
  EXPECT_EQ(murmur3_128(paired, 1, 7), murmur3_128(paired, 2, 7));
}

}  // namespace

namespace {

class CounterAndStateTest : public RngHostTest {};

// Counter-based families: the counter carries across its words, a counter
// can be set to any output, and 64-bit draws of the 32-bit family straddle
// blocks.
TEST_F(CounterAndStateTest, ThreefryCountersCarryAndCanBeSet) {
  Family f(&install_fry2x64);
  f.d.seed_from_u64(f.state(), 42);
  const uint64_t key[2] = {42, fmix64(43)};
  // Counter (2^64 - 1, 0): its block, then that of (0, 1).
  const uint64_t top[2] = {UINT64_MAX, 0};
  EXPECT_EQ(f.d.seed_from_bytes(f.state(), top, 16, 0), 2);
  uint64_t block[2];
  threefry2_block<uint64_t>(top, key, block);
  EXPECT_EQ(f.d.next_u64(f.state()), block[0]);
  EXPECT_EQ(f.d.next_u64(f.state()), block[1]);
  const uint64_t carried[2] = {0, 1};
  threefry2_block<uint64_t>(carried, key, block);
  EXPECT_EQ(f.d.next_u64(f.state()), block[0]);

  // Output 3 counted from counter 0 is the second output after seeding.
  f.d.seed_from_u64(f.state(), 42);
  f.d.set_counter(f.state(), 3);
  EXPECT_EQ(f.d.next_u64(f.state()), 0x8a840edc07fcf8afull);
  EXPECT_EQ(f.d.next_u64(f.state()), 0xa1d7c529c7b63f82ull);

  // Keys of 0 change nothing.
  Family plain(&install_fry4x64);
  Family keyed(&install_fry4x64);
  plain.d.seed_from_u64(plain.state(), 9);
  keyed.d.seed_from_u64(keyed.state(), 9);
  keyed.d.key_from_u64(keyed.state(), 0);
  keyed.d.second_key_from_u64(keyed.state(), 0);
  EXPECT_EQ(keyed.d.next_u64(keyed.state()), plain.d.next_u64(plain.state()));

  Family narrow(&install_fry2x32);
  narrow.d.seed_from_u32(narrow.state(), 42);
  EXPECT_EQ(narrow.d.next_u32(narrow.state()), 0x551ea766u);
  EXPECT_EQ(narrow.d.next_u64(narrow.state()), (0xd37d0265ull << 32) | 0x14541260u);
}

TEST_F(CounterAndStateTest, TwisterSkipsZeroOutputsAndNeverStartsAllZero) {
  Family mt(&install_mt32);
  mt.d.seed_from_u32(mt.state(), 5489);
  mt.d.next_u32(mt.state());
  auto* state = static_cast<MtState*>(mt.state());
  state->words[1] = 0;  // tempers to 0
  EXPECT_EQ(mt.d.next_u32(mt.state()), temper_mt32(state->words[2]));
  EXPECT_EQ(state->position, 3);

  // A 64-bit seed whose halves are equal folds to 0: every 32-bit family
  // then takes the 2002 initialisation of 0 (the 1998 one would be all zero).
  for (InstallFn install : {&install_mt32, &install_mthybrid, &install_mt1998}) {
    Family f(install);
    f.d.seed_from_u64(f.state(), (1ull << 32) + 1);
    EXPECT_EQ(f.d.next_u32(f.state()), 2357136044u) << f.d.name;
    EXPECT_EQ(f.d.next_u32(f.state()), 2546248239u) << f.d.name;
  }
}

// A buffer is filled a stretch of the vector at a time: the same uniforms as
// draws one at a time, across regenerations, a start in mid-vector and a
// word that tempers to 0.
TEST_F(CounterAndStateTest, TwisterBufferFillGivesTheDrawsOneAtATime) {
  Family filled(&install_mt32);
  filled.d.seed_from_u32(filled.state(), 2024);
  for (int i = 0; i < 100; ++i) filled.d.next_u32(filled.state());
  auto* state = static_cast<MtState*>(filled.state());
  state->words[state->position + 7] = 0;  // tempers to 0
  MtState drawn = *state;
  constexpr int kCount = 3 * 624 + 11;
  std::vector<double> buffer(kCount);
  fill_mt32_stream_uniforms(state, buffer.data(), kCount);
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(buffer[i], mt32_stream_uniform(&drawn)) << i;
  EXPECT_EQ(std::memcmp(state, &drawn, sizeof(MtState)), 0);
}

TEST_F(CounterAndStateTest, TwisterKeysOfZeroChangeNothingAndOrderMatters) {
  Family base(&install_mt32);
  base.d.seed_from_u32(base.state(), 77);
  Family same(&install_mt32);
  same.d.seed_from_u32(same.state(), 77);
  same.d.key_from_u32(same.state(), 0);
  same.d.second_key_from_u32(same.state(), 0);
  same.d.key_from_u64(same.state(), 1ull << 32);
  EXPECT_EQ(std::memcmp(same.state(), base.state(), sizeof(MtState)), 0);

  Family second_first(&install_mt32);
  second_first.d.seed_from_u32(second_first.state(), 77);
  second_first.d.second_key_from_u32(second_first.state(), 9);
  second_first.d.key_from_u32(second_first.state(), 7);
  Family key_first(&install_mt32);
  key_first.d.seed_from_u32(key_first.state(), 77);
  key_first.d.key_from_u32(key_first.state(), 7);
  key_first.d.second_key_from_u32(key_first.state(), 9);
  EXPECT_NE(std::memcmp(second_first.state(), key_first.state(), sizeof(MtState)), 0);
}

}  // namespace
