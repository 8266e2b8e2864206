// Byte seeding and state dumps, which see a family's state as words.
#include "rng/state_words.h"

#include <gtest/gtest.h>

#include <cstring>

#include "family_harness.h"
#include "rng/mersenne_twister.h"
#include "rng/murmur_hash.h"
#include "rng_host.h"

namespace {

// Fills generator states from raw bytes, prints them as words and checks their sizes, all against
// exact expected values. Seeding is tried first on plain arrays, where return codes and untouched
// bytes are easy to see, and then through the descriptors that the families install. The dump
// checks read lines back from the fixture's log, which is cleared between dumps so that each count
// covers one dump.
class StateWordsTest : public RngHostTest {};

TEST_F(StateWordsTest, ByteSeedingModes) {
  uint64_t state[4];
  const unsigned char bytes[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The 0xAB fill marks bytes that no call has written, so untouched parts of the state can be
  // told from zeroed ones.
  auto reset = [&] { std::memset(state, 0xAB, sizeof state); };

  reset();
  EXPECT_EQ(seed_state_from_bytes(state, 32, bytes, 0, 0), 0);
  EXPECT_EQ(state[0], 0xABABABABABABABABull);

  reset();
  EXPECT_EQ(seed_state_from_bytes(state, 16, bytes, 40, 0), 2);
  EXPECT_EQ(std::memcmp(state, bytes, 16), 0);
  // Only 16 of the 40 bytes offered fit the given size, so the word after them must keep its fill.
  EXPECT_EQ(state[2], 0xABABABABABABABABull);

  reset();
  EXPECT_EQ(seed_state_from_bytes(state, 32, bytes, 3, 2), 3);
  const unsigned char* seeded = reinterpret_cast<const unsigned char*>(state);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(seeded[i], bytes[i % 3]) << i;

  reset();
  EXPECT_EQ(seed_state_from_bytes(state, 32, bytes, 3, 1), 1);
  EXPECT_EQ(seeded[2], 3);
  EXPECT_EQ(seeded[3], 0xAB);

  // Three bytes: the rest of word 0 is zeroed and words 1.. follow from it.
  reset();
  EXPECT_EQ(seed_state_from_bytes(state, 32, bytes, 3, 0), 4);
  // The first byte lands lowest, so 1, 2, 3 read as 0x030201 on a little-endian machine, with the
  // upper five bytes cleared.
  EXPECT_EQ(state[0], 0x030201ull);
  EXPECT_EQ(state[1], fmix64(state[0]));
  EXPECT_EQ(state[3], fmix64(state[2]));

  // Twelve bytes give one whole word; the chain restarts from it.
  reset();
  EXPECT_EQ(seed_state_from_bytes(state, 32, bytes, 12, 0), 4);
  // Bytes 9 to 12 do not survive as a partial second word, because word 1 must equal the mix of
  // word 0 alone.
  EXPECT_EQ(state[1], fmix64(state[0]));

  // A 32-bit family's four bytes.
  uint32_t word = 0xABABABABu;
  EXPECT_EQ(seed_state_from_bytes(&word, 4, bytes, 2, 0), 4);
  EXPECT_EQ(word, 0x0201u);
}

TEST_F(StateWordsTest, FamiliesSeedFromBytesOverTheirOwnWords) {
  const unsigned char bytes[40] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
  // FRY4X64 takes 32 bytes into its counter and keeps its key.
  Family fry(&install_fry4x64);
  fry.d.seed_from_u64(fry.state(), 42);
  unsigned char key_before[32];
  std::memcpy(key_before, fry.state_area + 32, 32);
  // Copying all 40 bytes would overwrite the first 8 bytes of the key, which starts at offset 32.
  EXPECT_EQ(fry.d.seed_from_bytes(fry.state(), bytes, 40, 0), 2);
  EXPECT_EQ(std::memcmp(fry.state_area, bytes, 32), 0);
  EXPECT_EQ(std::memcmp(fry.state_area + 32, key_before, 32), 0);

  // Byte seeding of a Mersenne Twister leaves its position where it was.
  Family mt(&install_mt32);
  mt.d.seed_from_u32(mt.state(), 5489);
  // One draw brings the position to 1, which byte seeding must then leave alone.
  mt.d.next_u32(mt.state());
  EXPECT_EQ(mt.d.seed_from_bytes(mt.state(), bytes, 3, 0), 4);
  const auto* state = static_cast<const MtState*>(mt.state());
  EXPECT_EQ(state->position, 1);
  EXPECT_EQ(state->words[0], 0x030201u);

  Family xorgens(&install_xorgens);
  EXPECT_EQ(xorgens.d.seed_from_bytes(xorgens.state(), bytes, 5, 0), -1);
  EXPECT_EQ(xorgens.d.seed_from_bytes(xorgens.state(), bytes, 0, 0), 0);
}

TEST_F(StateWordsTest, DumpsWriteFourEntriesToALineAndTheOmissionLine) {
  // MT1998 seeded with 1 holds 69069^i.
  Family mt(&install_mt1998);
  mt.d.seed_from_u32(mt.state(), 1);
  mt.d.dump_32(mt.state(), 10);
  std::vector<std::string> lines = debug_lines();
  // Ten entries fill lines of 4, 4 and 2, and the omission line makes four.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "     0:        1    1:    10dcd    2: 1c587629    3: a6ffb3d5");
  EXPECT_EQ(lines[2], "     8: 16c43621    9: 6800056d");
  EXPECT_EQ(lines[3], "        Further elements omitted.");

  log_.clear();
  mt.d.dump_32(mt.state(), 1000);
  lines = debug_lines();
  ASSERT_EQ(lines.size(), 157u);  // 625 entries, the last one the position word
  // Hex 270 is 624, the position that seeding leaves.
  EXPECT_EQ(lines.back(), "   624:      270");

  Family fry(&install_fry2x32);
  fry.d.seed_from_u32(fry.state(), 7);
  log_.clear();
  fry.d.dump_64(fry.state(), 3);
  // FRY2X32 has 28 bytes of state, which hold three whole 64-bit words, so a limit of 3 omits
  // nothing while a limit of 2 does.
  EXPECT_EQ(debug_lines().size(), 1u);
  log_.clear();
  fry.d.dump_64(fry.state(), 2);
  ASSERT_EQ(debug_lines().size(), 2u);
  EXPECT_EQ(debug_lines()[1], "        Further elements omitted.");
}

TEST_F(StateWordsTest, SizeReportsGiveTheWholeState) {
  struct Case {
    InstallFn install;
    int64_t size;
  };
  const Case cases[] = {
      {&install_xor64, 8},     {&install_xor128, 16},  {&install_xor1024, 136},  {&install_xor4096, 520},
      {&install_xorgens, 528}, {&install_fry2x64, 56}, {&install_fry2x32, 28},   {&install_fry4x64, 104},
      {&install_rdrand, 0},    {&install_subkey32, 8}, {&install_subkey64, 16},  {&install_ranuni, 4},
      {&install_pcg64i, 16},   {&install_pcg32i, 8},   {&install_mh3, 8},        {&install_mt64, 2504},
      {&install_mt1998, 2500}, {&install_mt32, 2500},  {&install_mthybrid, 2500}};
  for (const Case& c : cases) {
    Family f(c.install);
    EXPECT_EQ(f.d.size_report(), c.size) << f.d.name;
    // MT64's 2504 bytes are the largest size listed, so the limit must be at least that.
    EXPECT_LE(c.size, kLargestGeneratorState);
  }
}

}  // namespace
