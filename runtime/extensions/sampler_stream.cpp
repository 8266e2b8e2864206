/*
 * Turns the engine's 64-bit output into uniform, normal and gamma variates. They all draw on one
 * engine, so the order of calls decides which values a seed yields.
 */
#include "extensions/sampler_stream.h"

#include <cmath>
#include <limits>

namespace rt {

double SamplerStream::uniform() {
  // The top 53 bits, centred in their interval: never 0, never 1.
  return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53;
}

double SamplerStream::normal() {
  if (spare_ready_) {
    spare_ready_ = false;
    return spare_;
  }
  double u = 0, v = 0, s = 0;
  do {
    u = 2 * uniform() - 1;
    v = 2 * uniform() - 1;
    // Points outside the unit circle are rejected, and so is s == 0, for which log(s) / s is
    // undefined.
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  const double factor = std::sqrt(-2 * std::log(s) / s);
  spare_ = v * factor;
  spare_ready_ = true;
  return u * factor;
}

double SamplerStream::gamma(double shape) {
  // The negated comparison also catches a NaN shape.
  if (!(shape > 0) || !std::isfinite(shape)) return std::numeric_limits<double>::quiet_NaN();
  if (shape < 1) return gamma(shape + 1) * std::pow(uniform(), 1 / shape);
  const double d = shape - 1.0 / 3, c = 1 / std::sqrt(9 * d);
  for (;;) {
    double x = 0, v = 0;
    do {
      x = normal();
      v = 1 + c * x;
    } while (v <= 0);
    v = v * v * v;
    const double u = uniform();
    // This cheap bound accepts most candidates without taking the two logarithms below.
    if (u < 1 - 0.0331 * x * x * x * x) return d * v;
    if (std::log(u) < 0.5 * x * x + d * (1 - v + std::log(v))) return d * v;
  }
}

}  // namespace rt
