// The numeric library's hot kernels: the rank-one update of a packed matrix,
// the dot product, and a full sweep (serial and with the host's workers).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "module_records.h"
#include "numeric/sweep_operator.h"
#include "numeric/vector_kernels.h"

extern "C" const ImageInformation* zav_main(HostVector* vector, void* data);

namespace {

// The module attached to a runtime host, as at load time.
rt::Host& host() {
  static rt::Host* h = [] {
    auto* created = new rt::Host();
    created->attach_module(&zav_main, nullptr);
    return created;
  }();
  return *h;
}

std::vector<double> sequence(int64_t n, uint64_t seed) {
  std::vector<double> v(static_cast<size_t>(n));
  for (double& x : v) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    x = static_cast<double>(seed >> 11) / 9007199254740992.0 * 2 - 1;
  }
  return v;
}

// A well-conditioned packed matrix: diagonal n + 1, off-diagonal in (-1, 1).
std::vector<double> test_matrix(int32_t n) {
  std::vector<double> a = sequence(static_cast<int64_t>(n) * (n + 1) / 2, 7);
  for (int32_t i = 0; i < n; ++i) a[static_cast<size_t>(i) * (i + 1) / 2 + i] = n + 1.0;
  return a;
}

void BM_packed_rank1_update(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  host();
  const std::vector<double> x = sequence(n, 3);
  std::vector<double> a = test_matrix(n);
  for (auto _ : state) {
    packed_rank1_update(x.data(), n, 1e-3, a.data());
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_dot_product(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<double> x = sequence(n, 3), y = sequence(n, 5);
  for (auto _ : state) benchmark::DoNotOptimize(dot_product(x.data(), y.data(), n));
}

void sweep_all(benchmark::State& state, int32_t threads) {
  const auto n = static_cast<int32_t>(state.range(0));
  host();
  const std::vector<double> original = test_matrix(n);
  std::vector<double> a, scale(n), work(n);
  std::string status;
  for (auto _ : state) {
    a = original;
    status.assign(n, '0');
    benchmark::DoNotOptimize(sweep_matrix(a.data(), 0, n - 1, n, status.data(), scale.data(), work.data(),
                                          1e-12, nullptr, "d", nullptr, threads));
  }
}

void BM_sweep_matrix_serial(benchmark::State& state) { sweep_all(state, 0); }
// Above order 250 every pivot is shared among "host.cpucount" workers.
void BM_sweep_matrix_threaded(benchmark::State& state) { sweep_all(state, -1); }

}  // namespace

BENCHMARK(BM_packed_rank1_update)->Arg(10)->Arg(50)->Arg(250)->Arg(1000);
BENCHMARK(BM_dot_product)->Arg(10)->Arg(50)->Arg(250)->Arg(1000);
BENCHMARK(BM_sweep_matrix_serial)->Arg(10)->Arg(50)->Arg(250)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sweep_matrix_threaded)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
