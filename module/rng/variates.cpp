// Uniform, standard normal and gamma variates from a stream. Each routine
// returns one value when the stream has no buffer, else fills `count` values
// into the buffer and returns 0.
#include <cmath>
#include <cstdint>

#include "rng/mersenne_twister.h"
#include "rng/polar_normals.h"
#include "rng/random_stream.h"
#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

constexpr double kLogFour = 1.3862943611198906;
constexpr double kExpMinusHalf = 0.606530659712633;

// The polar method (polar_normals.h): the second deviate of a kept pair
// waits in the stream for the next call.
double next_normal(RandomStream* stream) {
  if (stream->normal_cached != 0) {
    stream->normal_cached = 0;
    return stream->normal_second;
  }
  PolarPair pair;
  do {
    const double u = stream->draw(stream->state);
    pair = polar_pair(u, stream->draw(stream->state));
  } while (!polar_pair_kept(pair));
  double first = 0;
  polar_deviates(pair, &first, &stream->normal_second);
  stream->normal_cached = 1;
  return first;
}

void cache_gamma_constants(GammaCache* c, double a) {
  const double whole = std::floor(a);
  c->gamma_whole = whole < INT32_MAX ? static_cast<int32_t>(whole) : INT32_MAX;
  c->gamma_fraction = a - whole;
  c->gamma_shape = a;
  if (a > 1) {
    c->gamma_c1 = 1 / std::sqrt(2 * a - 1);
    c->gamma_c2 = a - kLogFour;
    c->gamma_c3 = 1 / c->gamma_c1 + a;
    return;
  }
  const double f = c->gamma_fraction;
  if (f != 0) c->gamma_fraction_inverse = 1 / f;
  c->gamma_fraction_less_one = f - 1;
  c->gamma_split = 0.5 / (kExpMinusHalf * f + 0.5);
}

// Shape a > 1: the GB rejection method of Cheng (1977) on the logistic
// proposal y = c1 log(u / (1 - u)), x = a e^y, accepted when
// c2 - x + c3 y >= log(v u^2).
double gamma_above_one(const GammaCache& c, double a, RandomStream* stream) {
  for (;;) {
    const double u = stream->draw(stream->state);
    const double v = stream->draw(stream->state);
    const double y = c.gamma_c1 * std::log(u / (1 - u));
    const double x = a * trap_exp(y);
    const double z = std::log(v * u * u);
    if (c.gamma_c2 - x + c.gamma_c3 * y >= z) return x;
  }
}

// Shape a <= 1: the fractional part f by rejection from a two-piece envelope
// split at 1/2 (x^(f-1) below, e^-x above, chosen with the probability p of
// the lower piece), plus the whole part as minus the log of a product of
// uniforms.
double gamma_up_to_one(const GammaCache& c, RandomStream* stream) {
  double x = 0;
  if (c.gamma_fraction != 0) {
    for (;;) {
      const double u1 = stream->draw(stream->state);
      const double u2 = stream->draw(stream->state);
      const double u3 = stream->draw(stream->state);
      double r;
      if (u1 > c.gamma_split) {
        x = 0.5 - std::log(u2);
        r = trap_pow(2 * x, c.gamma_fraction_less_one);
      } else {
        x = 0.5 * trap_pow(u2, c.gamma_fraction_inverse);
        r = trap_exp(-x);
      }
      if (r >= u3) break;
    }
  }
  double q = 1;
  for (int32_t i = 0; i < c.gamma_whole; ++i) q *= stream->draw(stream->state);
  return x - std::log(q);
}

}  // namespace

void empty_hook(RandomStream*, int32_t) {}

double uniform_fill(RandomStream* stream) {
  empty_hook(stream, 1);
  if (stream->buffer == nullptr) return stream->draw(stream->state);
  // The 32-bit twisters fill a buffer a stretch of their vector at a time.
  if (stream->draw == &mt32_stream_uniform) {
    fill_mt32_stream_uniforms(static_cast<MtState*>(stream->state), stream->buffer, stream->count);
    return 0;
  }
  for (uint64_t i = 0; i < stream->count; ++i) stream->buffer[i] = stream->draw(stream->state);
  return 0;
}

double normal_variates(RandomStream* stream) {
  empty_hook(stream, 1);
  if (stream->buffer == nullptr) return next_normal(stream);
  for (uint64_t i = 0; i < stream->count; ++i) stream->buffer[i] = next_normal(stream);
  return 0;
}

double gamma_variate(double shape, RandomStream* stream) {
  empty_hook(stream, 1);
  if (!(shape >= 0) || std::isinf(shape)) return make_missing_value(kMissingKindUncomputable);
  GammaCache& cache = stream->gamma;
  if (shape != cache.gamma_shape) cache_gamma_constants(&cache, shape);
  return shape > 1 ? gamma_above_one(cache, shape, stream) : gamma_up_to_one(cache, stream);
}
