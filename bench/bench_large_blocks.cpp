// A fresh block of 512 MB filled from the start by one thread, as the data
// preparation fills the fit's record block: its pages met one by one as the
// filling reaches them, or mapped by seven threads while the filling goes
// on. Each iteration takes a new block, so every page is met for the
// first time; in bytes filled per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "memory/large_array.h"

namespace {

constexpr size_t kBlockBytes = size_t{512} << 20;
constexpr int kThreads = 8;

// Fills the block a record block of 256 KB at a time.
void fill(rt::LargeBlock& block, const std::vector<char>& records) {
  auto* bytes = static_cast<char*>(block.data());
  for (size_t at = 0; at < kBlockBytes; at += records.size()) std::memcpy(bytes + at, records.data(), records.size());
  benchmark::DoNotOptimize(bytes);
}

void BM_FillAsPagesAreMet(benchmark::State& state) {
  const std::vector<char> records(size_t{256} << 10, 'x');
  for (auto _ : state) {
    rt::LargeBlock block(kBlockBytes);
    fill(block, records);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_FillAsPagesAreMet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillWhileMappedInBackground(benchmark::State& state) {
  const std::vector<char> records(size_t{256} << 10, 'x');
  for (auto _ : state) {
    rt::LargeBlock block(kBlockBytes);
    block.map_in_background(kBlockBytes, kThreads - 1);
    fill(block, records);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}
BENCHMARK(BM_FillWhileMappedInBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
