/*
 * Chooses the seed a resampling starts from and measures how widely its replicates scatter.
 */
#include "bridges/perturbation_weights.h"

#include <chrono>

#include "bridges/roc_messages.h"

namespace rt {

uint32_t resampling_seed(int32_t requested, const char* what) {
  if (requested > 0) return static_cast<uint32_t>(requested);
  // The largest seed SEED= accepts, so that the noted seed can be given back.
  constexpr uint32_t kSeedRange = 2147483398u;
  const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
  // The remainder is at most kSeedRange - 1, so the seed lies in 1 to kSeedRange: it fits int32_t
  // and is never 0, which would read as not given.
  const auto seed = static_cast<int32_t>(1 + static_cast<uint64_t>(ticks) % kSeedRange);
  write_roc_message(kRocSeedUsed, what, seed);
  return static_cast<uint32_t>(seed);
}

double replicate_spread(std::span<const double> values) {
  const size_t n = values.size();
  // A single value would make the divisor n - 1 zero.
  if (n < 2) return std::nan("");
  double mean = 0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(n);
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(n - 1));
}

}  // namespace rt
