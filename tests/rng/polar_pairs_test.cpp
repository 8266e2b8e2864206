// The polar method's judging of runs of pairs: the kept pairs, in order,
// against the pairs' own definition (d = 2u - 1, kept where 0 < s < 1, s =
// d1^2 + d2^2, to within an ulp of 1), and the vector judging against the
// judging of one pair at a time bit for bit, on runs of every length
// around the vectors' four pairs, with pairs at the centre (s = 0) and
// outside the circle planted among them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "rng/polar_pairs.h"

namespace {

struct Judged {
  std::vector<double> pairs;
  std::vector<double> s;
  int64_t kept;
};

Judged judge(const std::vector<double>& uniforms, int64_t (*keep)(double*, int64_t, double*)) {
  Judged out{uniforms, std::vector<double>(uniforms.size() / 2), 0};
  out.kept = keep(out.pairs.data(), static_cast<int64_t>(uniforms.size() / 2), out.s.data());
  return out;
}

// Uniforms of `count` pairs; every seventh pair at the centre, every
// fifth outside the circle.
std::vector<double> uniforms_of(int64_t count, uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> uniform(0x1p-33, 1.0 - 0x1p-33);
  std::vector<double> u(static_cast<size_t>(2 * count));
  for (int64_t i = 0; i < count; ++i) {
    u[2 * i] = i % 7 == 3 ? 0.5 : i % 5 == 2 ? 0.95 : uniform(generator);
    u[2 * i + 1] = i % 7 == 3 ? 0.5 : i % 5 == 2 ? 0.05 : uniform(generator);
  }
  return u;
}

constexpr int64_t kRunLengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 4093, 4096};

TEST(PolarPairsTest, KeepsThePairsInsideTheCircleInOrder) {
  for (const int64_t count : kRunLengths) {
    SCOPED_TRACE(count);
    const std::vector<double> u = uniforms_of(count, 20261221 + count);
    const Judged judged = judge(u, &keep_polar_pairs);
    int64_t kept = 0;
    for (int64_t i = 0; i < count; ++i) {
      const double d1 = 2 * u[2 * i] - 1, d2 = 2 * u[2 * i + 1] - 1;
      const double s = d1 * d1 + d2 * d2;
      if (!(s > 0 && s < 1)) continue;
      ASSERT_LT(kept, judged.kept);
      EXPECT_NEAR(judged.pairs[2 * kept], d1, 0x1p-52);
      EXPECT_NEAR(judged.pairs[2 * kept + 1], d2, 0x1p-52);
      EXPECT_NEAR(judged.s[kept], s, 0x1p-51);
      ++kept;
    }
    EXPECT_EQ(judged.kept, kept);
  }
}

TEST(PolarPairsTest, VectorJudgingGivesTheBitsOfOnePairAtATime) {
  if (!polar_pairs_in_vectors()) GTEST_SKIP() << "the processor has no 512-bit vectors";
  for (const int64_t count : kRunLengths) {
    SCOPED_TRACE(count);
    const std::vector<double> u = uniforms_of(count, 4711 + count);
    const Judged one = judge(u, &keep_polar_pairs_one_at_a_time);
    const Judged wide = judge(u, &keep_polar_pairs_in_vectors);
    ASSERT_EQ(wide.kept, one.kept);
    for (int64_t k = 0; k < one.kept; ++k) {
      EXPECT_EQ(std::bit_cast<uint64_t>(wide.pairs[2 * k]), std::bit_cast<uint64_t>(one.pairs[2 * k]));
      EXPECT_EQ(std::bit_cast<uint64_t>(wide.pairs[2 * k + 1]), std::bit_cast<uint64_t>(one.pairs[2 * k + 1]));
      EXPECT_EQ(std::bit_cast<uint64_t>(wide.s[k]), std::bit_cast<uint64_t>(one.s[k]));
    }
  }
}

}  // namespace
