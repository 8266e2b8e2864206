// The weights of perturbation resampling: each subject's frequency weight
// times an independent unit exponential variate (mean 1, variance 1), drawn
// afresh for every replicate. The spread of a statistic recomputed under
// such weights estimates its standard error (Uno, Cai, Pencina, D'Agostino
// and Wei, 2011). The variates come from a 64-bit Mersenne Twister, whose
// sequence the C++ standard fixes, turned into uniforms and exponentials
// here, so a SEED= gives the same replicates on every platform.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <span>

namespace rt {

class PerturbationStream {
 public:
  explicit PerturbationStream(uint32_t seed) : engine_(seed) {}

  double next_exponential() { return exponential_of(engine_()); }
  void perturb(std::span<const double> weights, std::span<double> out) {
    for (size_t i = 0; i < weights.size(); ++i) out[i] = weights[i] * next_exponential();
  }

  // The generator's next words as they are, so that they can be turned into
  // weights elsewhere (on other threads): perturb_with(draws, w, out) after
  // draw(draws) gives what perturb(w, out) would have.
  void draw(std::span<uint64_t> out) {
    for (uint64_t& word : out) word = engine_();
  }
  static void perturb_with(std::span<const uint64_t> draws, std::span<const double> weights, std::span<double> out) {
    for (size_t i = 0; i < weights.size(); ++i) out[i] = weights[i] * exponential_of(draws[i]);
  }

 private:
  static double exponential_of(uint64_t word) {
    // 53 random bits, centred in their interval: never 0 nor 1.
    const double u = (static_cast<double>(word >> 11) + 0.5) * 0x1p-53;
    return -std::log(u);
  }

  std::mt19937_64 engine_;
};

// The seed of a resampling: SEED= when it is positive, else one taken from
// the clock and written in a note naming `what`, so that the run can be
// repeated.
uint32_t resampling_seed(int32_t requested, const char* what);

// The replicates of a resampling: ITER= when given, else this many.
inline constexpr int32_t kDefaultReplicates = 1000;
inline int32_t replicate_count(int32_t requested) { return requested > 0 ? requested : kDefaultReplicates; }

// The standard deviation of `values` about their mean (divisor n - 1).
double replicate_spread(std::span<const double> values);

}  // namespace rt
