// Uniform, normal and gamma variates per generator family, drawn in blocks
// through a stream's buffer as the resampling passes draw them.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "rng/random_stream.h"

namespace {

constexpr int kBlock = 4096;

// A stream record seeded outside any host step: the family is chosen by its
// keyword and the seed is fixed, so no host service is needed.
std::unique_ptr<RandomStream> make_stream(const char* method) {
  auto stream = std::make_unique<RandomStream>();
  stream->state = stream->state_area;
  stream->requested_method = method;
  stream->seed = 20240611;
  stream->count = 1;
  seed_stream(stream.get());
  return stream;
}

void uniforms(benchmark::State& state, const char* method) {
  auto stream = make_stream(method);
  std::vector<double> block(kBlock);
  stream->buffer = block.data();
  stream->count = kBlock;
  for (auto _ : state) {
    uniform_fill(stream.get());
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void normals(benchmark::State& state, const char* method) {
  auto stream = make_stream(method);
  std::vector<double> block(kBlock);
  stream->buffer = block.data();
  stream->count = kBlock;
  for (auto _ : state) {
    normal_variates(stream.get());
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void gammas(benchmark::State& state, const char* method, double shape) {
  auto stream = make_stream(method);
  for (auto _ : state) benchmark::DoNotOptimize(gamma_variate(shape, stream.get()));
  state.SetItemsProcessed(state.iterations());
}

const char* const kFamilies[] = {"MTHYBRID", "MT1998", "MT32",     "MT64",     "FRY2X32", "FRY2X64",
                                 "FRY4X64",  "XOR64",  "XOR128",   "XOR1024",  "XOR4096", "XORGENS",
                                 "PCG32I",   "PCG64I", "SUBKEY32", "SUBKEY64", "RANUNI",  "MH3"};

const int kRegistered = [] {
  for (const char* family : kFamilies) {
    benchmark::RegisterBenchmark((std::string("uniform/") + family).c_str(), uniforms, family);
    benchmark::RegisterBenchmark((std::string("normal/") + family).c_str(), normals, family);
  }
  for (double shape : {0.5, 2.5})
    benchmark::RegisterBenchmark(("gamma/MTHYBRID/" + std::to_string(shape)).c_str(), gammas, "MTHYBRID",
                                 shape);
  return 0;
}();

}  // namespace
