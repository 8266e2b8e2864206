// The random stream of the block sampler: a 64-bit Mersenne twister seeded
// by the control's seed, and the variates the sampler draws from it. The
// variates are computed here from uniforms, not by the standard library's
// distributions, so that a seed gives the same chain on every build.
#pragma once

#include <cstdint>
#include <random>

namespace rt {

class SamplerStream {
 public:
  explicit SamplerStream(int32_t seed) : engine_(static_cast<uint64_t>(static_cast<uint32_t>(seed))) {}

  // Uniform on the open interval (0, 1).
  double uniform();
  // Standard normal (the polar method).
  double normal();
  // Gamma(shape, 1), shape > 0 (Marsaglia and Tsang's squeeze; below 1
  // from Gamma(shape + 1) times U^(1/shape)). A shape that is not positive
  // gives a quiet NaN.
  double gamma(double shape);

 private:
  std::mt19937_64 engine_;
  bool spare_ready_ = false;
  double spare_ = 0.0;
};

}  // namespace rt
