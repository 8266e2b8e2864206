// Streams: creation and publication of the seed, reproducibility, automatic
// seeds, reseeding, method selection and the seed and key checks.
#include "rng/random_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "family_harness.h"
#include "rng/library_messages.h"
#include "rng/murmur_hash.h"
#include "rng_host.h"

namespace {

class RandomStreamTest : public RngHostTest {
 protected:
  // Affects streams created or methods selected afterwards; a stream that already exists keeps its
  // installed family until it is seeded again.
  void use_method(const std::string& keyword) { set_option("OSENV.QAX_RNG_METHOD", keyword); }

  // The text a seed has in the macro variables: 12345 becomes fifteen blanks and five digits. A
  // signed 64-bit number never needs more than 20 characters, so it fits both the field and the
  // buffer.
  static std::string field(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%20lld", static_cast<long long>(value));
    return text;
  }

  // Advances the stream, so a second call continues where the first stopped. Two streams compare
  // equal only if both have been drawn from equally.
  static std::vector<double> draws(RandomStream* stream, int n) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(uniform_fill(stream));
    return values;
  }
};

TEST_F(RandomStreamTest, AutomaticSeedIsPublishedRightAlignedInTwentyCharacters) {
  // A seed of 0 asks for an automatic one.
  RandomStream* stream = create_random_stream(0);
  ASSERT_NE(stream, nullptr);
  EXPECT_STREQ(stream->embedded_descriptor.name, "MTHYBRID");
  EXPECT_GE(stream->seed, 1u);
  EXPECT_LE(stream->seed, 2147483646u);
  ASSERT_EQ(macro("SYSRANDOM").size(), 20u);
  EXPECT_EQ(macro("SYSRANDOM"), field(stream->seed));
  // The end value is computed from the seed alone, not from the generator's state, so it is known
  // before the first draw.
  EXPECT_EQ(macro("SYSRANEND"), field(fmix32(static_cast<uint32_t>(stream->seed))));
  EXPECT_EQ(stream->end_value, fmix32(static_cast<uint32_t>(stream->seed)));
}

TEST_F(RandomStreamTest, AutomaticSeedsDifferBetweenStreamsAndEachReproducesItsStream) {
  for (bool rdrand : {false, true}) {
    SCOPED_TRACE(rdrand ? "hardware seeds" : "clock seeds");
    processor_has_rdrand_ = rdrand;
    RandomStream* a = create_random_stream(0);
    // Saved now because creating b overwrites the macro variable.
    const std::string published_a = macro("SYSRANDOM");
    RandomStream* b = create_random_stream(0);
    EXPECT_NE(a->seed, b->seed);
    EXPECT_NE(published_a, macro("SYSRANDOM"));
    // The published seed, given back, repeats the stream.
    RandomStream* again = create_random_stream(std::stoull(published_a));
    // The first stream has not been drawn from yet, so these are its first five values, and
    // creating b and the repeat must not have disturbed it. Parsing the published text works
    // despite its padding because std::stoull skips leading blanks.
    EXPECT_EQ(draws(again, 5), draws(a, 5));
  }
}

TEST_F(RandomStreamTest, SameSeedGivesTheSameVariatesAndFingerprint) {
  for (const char* method : {"MTHYBRID", "MT64", "FRY2X32", "PCG64I", "XORGENS", "RANUNI"}) {
    SCOPED_TRACE(method);
    use_method(method);
    RandomStream* a = create_random_stream(20240611);
    const std::string end_a = macro("SYSRANEND");
    RandomStream* b = create_random_stream(20240611);
    EXPECT_EQ(macro("SYSRANEND"), end_a);
    // The three comparisons run on the same two streams in turn, so each also checks that the one
    // before left both at the same position.
    EXPECT_EQ(draws(a, 50), draws(b, 50));
    EXPECT_EQ(normal_variates(a), normal_variates(b));
    EXPECT_EQ(gamma_variate(0.7, a), gamma_variate(0.7, b));
  }
}

TEST_F(RandomStreamTest, StreamUniformOfTheDefaultFamilyScalesBelowTwoToMinus32) {
  // 5489 * 8192 is 44965888, which fits in 32 bits, so the stream and the bare MT32 generator
  // start from the same seed word and must give the same sequence.
  RandomStream* stream = create_random_stream(5489 * 8192);
  Family mt32(&install_mt32);
  mt32.d.seed_from_u32(mt32.state(), 5489 * 8192);
  for (int i = 0; i < 3; ++i) {
    const double u = uniform_fill(stream);
    // The factor is the double just below 2^-32. The largest word, 4294967295, therefore gives
    // about 1 - 2^-32, still below 1.
    EXPECT_EQ(u, mt32.d.next_u32(mt32.state()) * 0x1.fffffffffffffp-33);
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST_F(RandomStreamTest, FingerprintOfA32BitFamilyUsesTheLowHalfOfTheSeed) {
  create_random_stream(5);
  const std::string end_low = macro("SYSRANEND");
  // 2^32 + 5 has 5 as its low half, so the fingerprint must equal the one of seed 5.
  create_random_stream((1ull << 32) + 5);
  EXPECT_EQ(macro("SYSRANEND"), end_low);

  use_method("MT64");
  RandomStream* wide = create_random_stream((1ull << 32) + 5);
  // A 64-bit family mixes the whole seed first and cuts to 32 bits afterwards, so the high half
  // does influence the fingerprint.
  EXPECT_EQ(wide->end_value, static_cast<uint32_t>(fmix64((1ull << 32) + 5)));
}

// Automatic 64-bit seeds are below 2^53; three of them all below 2^32 would
// happen by chance once in 2^63 runs.
TEST_F(RandomStreamTest, SixtyFourBitFamiliesDrawSixtyFourBitAutomaticSeeds) {
  use_method("MT64");
  uint64_t largest = 0;
  for (int i = 0; i < 3; ++i) {
    RandomStream* stream = create_random_stream(0);
    EXPECT_LT(stream->seed, 1ull << 53);
    EXPECT_EQ(macro("SYSRANDOM"), field(stream->seed));
    largest = std::max(largest, stream->seed);
  }
  EXPECT_GT(largest, 1ull << 32);
}

TEST_F(RandomStreamTest, DebugSeedFixesTheAutomaticSeed) {
  // The option replaces the clock or hardware seed. It is tried on the default 32-bit family and
  // then on a 64-bit one, since the two draw automatic seeds of different widths.
  set_option("kqbug.RNGSEED", "12345");
  create_random_stream(0);
  EXPECT_EQ(macro("SYSRANDOM"), field(12345));
  use_method("XOR64");
  create_random_stream(0);
  EXPECT_EQ(macro("SYSRANDOM"), field(12345));
}

// A 32-bit family whose given seed has zero low bits would otherwise draw an
// automatic seed of its own, unpublished: the stream draws it and publishes it.
TEST_F(RandomStreamTest, SeedWithZeroLowHalfOnA32BitFamilyPublishesTheSeedUsed) {
  RandomStream* stream = create_random_stream(1ull << 32);
  EXPECT_NE(stream->seed, 1ull << 32);
  // The low half is the part a 32-bit family seeds from, so it is the half that must not be zero.
  EXPECT_NE(static_cast<uint32_t>(stream->seed), 0u);
  RandomStream* again = create_random_stream(std::stoull(macro("SYSRANDOM")));
  EXPECT_EQ(draws(again, 5), draws(stream, 5));
}

TEST_F(RandomStreamTest, ReseedRepeatsTheStreamIncludingTheFirstNormalDeviate) {
  RandomStream* stream = create_random_stream(777);
  const double first_normal = normal_variates(stream);
  const std::vector<double> first = draws(stream, 4);
  // The reseed below proves something only if a second normal deviate is waiting at this point.
  // Were it kept across the reseed, the next normal would be that leftover instead of
  // first_normal.
  ASSERT_NE(stream->normal_cached, 0);
  EXPECT_EQ(reseed_stream(stream), 0);
  EXPECT_EQ(normal_variates(stream), first_normal);
  EXPECT_EQ(draws(stream, 4), first);
}

TEST_F(RandomStreamTest, SeedGivenToTheHardwareFamilyIsIgnoredAndReported) {
  processor_has_rdrand_ = true;
  use_method("RDRAND");
  RandomStream* stream = create_random_stream(99);
  EXPECT_STREQ(stream->embedded_descriptor.name, "RDRAND");
  EXPECT_EQ(stream->status, kStatusRngSeedIgnored);
  // The given seed is still published, although the draws do not depend on it. The status is the
  // sign that the published number cannot repeat this stream.
  EXPECT_EQ(macro("SYSRANDOM"), field(99));
  const double u = uniform_fill(stream);
  EXPECT_GT(u, 0.0);
  EXPECT_LT(u, 1.0);
}

TEST_F(RandomStreamTest, MethodSelectionMatchesKeywordsAndAliases) {
  // Without the instruction, the three aliases of RDRAND below would fall back to the default
  // family and the table would fail.
  processor_has_rdrand_ = true;
  struct Case {
    const char16_t* requested;
    const char* installed;
    HostStatus status;
  };
  // Outer blanks and case do not matter, so "  mt  " finds MT64, but the blank inside "MT 64" is
  // kept and makes it unknown. The sixteen-character name begins with XOR64 and still fails, so a
  // matching beginning is not enough. Each unknown name installs the default family along with its
  // status.
  const Case cases[] = {
      {u"  mt  ", "MT64", 0},
      {u"Mt1998", "MT1998", 0},
      {u"mt2002", "MT32", 0},
      {u"tf", "FRY4X64", 0},
      {u"TF2", "FRY2X64", 0},
      {u"threefry2x32", "FRY2X32", 0},
      {u"THREEFRY", "FRY4X64", 0},
      {u"pcg", "PCG64I", 0},
      {u"pcg32i", "PCG32I", 0},
      {u"hard", "RDRAND", 0},
      {u"Hardware", "RDRAND", 0},
      {u"trng", "RDRAND", 0},
      {u"xorgens", "XORGENS", 0},
      {u"xor1024", "XOR1024", 0},
      {u"subkey64", "SUBKEY64", 0},
      {u"ranuni", "RANUNI", 0},
      {u"mh3", "MH3", 0},
      {u"MTHYBRID", "MTHYBRID", 0},
      {u"MT 64", "MTHYBRID", kStatusRngUnknownMethod},
      {u"XOR64XOR64XOR64X", "MTHYBRID", kStatusRngUnknownMethod},
      {u"QUASI", "MTHYBRID", kStatusRngUnknownMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.requested));
    GeneratorDescriptor d{};
    EXPECT_EQ(rng_select_method(c.requested, -1, &d, kSelectNameIsUtf16), c.status);
    EXPECT_STREQ(d.name, c.installed);
    // The same name as narrow text, without the UTF-16 flag, must choose alike. The temporary
    // string lives to the end of the full expression, so its pointer holds for the call.
    EXPECT_EQ(rng_select_method(narrow(c.requested).c_str(), -1, &d, 0), c.status);
    EXPECT_STREQ(d.name, c.installed);
  }
}

TEST_F(RandomStreamTest, EnvironmentOptionChoosesTheFamilyWithoutTrimming) {
  GeneratorDescriptor d{};
  // A null name sends the choice to the option, and with the option unset the default is a
  // success, not an unknown method.
  EXPECT_EQ(rng_select_method(nullptr, 0, &d, 0), 0);
  EXPECT_STREQ(d.name, "MTHYBRID");
  use_method("xor64");
  EXPECT_EQ(rng_select_method(nullptr, 0, &d, 0), 0);
  EXPECT_STREQ(d.name, "XOR64");
  // Case is ignored here too, but the trailing blank makes the option's value unknown, whereas a
  // name passed as an argument is trimmed. An empty name leads to the option just as a null one
  // does.
  use_method("XOR64 ");
  EXPECT_EQ(rng_select_method("", 0, &d, 0), kStatusRngUnknownMethod);
  EXPECT_STREQ(d.name, "MTHYBRID");
}

TEST_F(RandomStreamTest, HardwareFamilyWithoutTheInstructionFallsBackToTheDefault) {
  processor_has_rdrand_ = false;
  use_method("RDRAND");
  RandomStream* stream = create_random_stream(0);
  EXPECT_STREQ(stream->embedded_descriptor.name, "MTHYBRID");
  EXPECT_EQ(stream->status, kStatusRngNoHardware);
  // The missing instruction matters only to the family that needs it: another one is still
  // installed with status 0.
  GeneratorDescriptor d{};
  EXPECT_EQ(rng_select_method(u"XORGENS", -1, &d, kSelectNameIsUtf16), 0);
  EXPECT_STREQ(d.name, "XORGENS");
}

TEST_F(RandomStreamTest, ChangingTheRequestedMethodReinstallsAndReportsTheSeed) {
  // Lets notes through; at the default threshold the zero count below could come from the filter
  // instead of from the stream.
  set_option("OSENV.QAX_RNG_MESSAGES", "NOTE");
  RandomStream* stream = create_random_stream(31);
  EXPECT_EQ(count_reports(kMessageRngSeedReport), 0);
  // Setting the field installs nothing by itself. The next seed_stream compares it with the
  // current family, reinstalls and makes the report.
  stream->requested_method = "PCG32I";
  EXPECT_EQ(seed_stream(stream), 0);
  EXPECT_STREQ(stream->embedded_descriptor.name, "PCG32I");
  EXPECT_EQ(std::u16string(stream->method_name), u"PCG32I");
  EXPECT_EQ(count_reports(kMessageRngSeedReport), 1);
  // The report comes once, until the method is changed again.
  EXPECT_EQ(seed_stream(stream), 0);
  EXPECT_EQ(count_reports(kMessageRngSeedReport), 1);
}

TEST_F(RandomStreamTest, SeedAndKeyProblemsAreKeptAsStatusWithoutStoppingTheStream) {
  struct Case {
    const char* method;
    double seed_value;
    double key_value;
    uint64_t key;
    HostStatus status;
  };
  // XOR64 takes no key, so a given one is ignored. The MT32 keys fail for being negative or not
  // whole. The PCG32I and SUBKEY32 rows leave key_value at 0 and pass the key as an integer
  // instead, which shows that both fields are checked.
  const Case cases[] = {
      {"XOR64", 0, 3, 0, kStatusRngKeyIgnored},
      {"MT32", 0, -1, 0, kStatusRngKeyOutOfRange},
      {"MT32", 0, 2.5, 0, kStatusRngKeyOutOfRange},
      {"PCG32I", 0, 0, 1ull << 31, kStatusRngKeyOutOfRange},  // above the largest key
      {"SUBKEY32", 0, 0, 1024, kStatusRngKeyOutOfRange},      // above the packing limit
      {"MT32", 3.5, 0, 0, 0},                                 // mapped seed, a warning only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    use_method(c.method);
    // The stream starts valid with seed 11; the bad values are put into its fields afterwards and
    // take effect at seed_stream.
    RandomStream* stream = create_random_stream(11);
    stream->seed_value = c.seed_value;
    stream->key_value = c.key_value;
    stream->key = c.key;
    EXPECT_EQ(seed_stream(stream), c.status);
    const double u = uniform_fill(stream);
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST_F(RandomStreamTest, SeedGivenAsANumberIsValidated) {
  use_method("MT32");
  RandomStream* stream = create_random_stream(1);
  stream->seed_value = 3.0;
  seed_stream(stream);
  EXPECT_EQ(stream->seed, 3u);
  stream->seed_value = 3.5;
  // 3.5 is not whole, so a seed is derived from its mantissa: floor(0.75 x 4294967293 + 1) =
  // 3221225470 for the 32-bit range. The upper bound, 4294967293, is 2^32 - 3.
  seed_stream(stream);
  EXPECT_GE(stream->seed, 1u);
  EXPECT_LE(stream->seed, 4294967293u);
  EXPECT_NE(stream->seed, 3u);
}

TEST_F(RandomStreamTest, KeyGivenAsANumberSelectsAnotherStream) {
  use_method("FRY2X64");
  // Both streams use seed 8, so the key alone can make their draws differ. The key given as a
  // double also ends up in the integer field.
  RandomStream* plain = create_random_stream(8);
  RandomStream* keyed = create_random_stream(8);
  keyed->key_value = 5;
  EXPECT_EQ(seed_stream(keyed), 0);
  EXPECT_EQ(keyed->key, 5u);
  EXPECT_NE(draws(keyed, 3), draws(plain, 3));
}

TEST_F(RandomStreamTest, NoMemoryGivesNullAndPublishesNothing) {
  // The stream's block comes from the step pool, so a refusing pool makes creation fail. The empty
  // macro variable shows that the seed is published only after the block is obtained.
  refuse_step_pool(true);
  EXPECT_EQ(create_random_stream(5), nullptr);
  EXPECT_EQ(macro("SYSRANDOM"), "");
  EXPECT_EQ(seed_stream(nullptr), kStatusRngNullStream);
  EXPECT_EQ(reseed_stream(nullptr), kStatusRngNullStream);
  // Freeing null must do nothing; the test passes by getting past this call.
  free_random_stream(nullptr);
}

TEST_F(RandomStreamTest, FreeReturnsTheBlockToTheStepPool) {
  RandomStream* stream = create_random_stream(5);
  // The stream takes exactly one block, so a single free must bring the pool back to zero.
  EXPECT_EQ(step_pool_blocks(), 1);
  free_random_stream(stream);
  EXPECT_EQ(step_pool_blocks(), 0);
}

}  // namespace
