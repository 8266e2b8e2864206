// The ROC bridge's statistics at 100,000 subjects of the generated data
// (generated_cox_data.h: 3 covariates, integer times of at most 300, so
// many ties; or the continuous form, nearly every time distinct), scored
// by the generating coefficients:
//   BM_harrell   Harrell's C with its infinitesimal-jackknife influence,
//   BM_uno       Uno's C (one estimate; resampling repeats it ITER= times),
//   BM_auc       the time-dependent ROC curve and its AUC at three times
//                (the event quartiles) by METHOD= 1 CD, 2 IPCW, 3 KM, 4 NNE.
// The pairs of the concordance are counted after one sort (n log n); the
// ROC masses of CD and IPCW take one pass per time, KM one pass per
// event time up to t for each score, NNE one walk over the neighbourhood
// of each score.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/generated_cox_data.h"
#include "bridges/auc_analysis.h"
#include "bridges/concordance.h"
#include "tests/bridges/roc_fixture.h"

namespace {

constexpr int64_t kRows = 100000;
constexpr int kCovariates = 3;

// The generated file's subjects in ascending time with their risk scores
// x'b, b_j = 0.1 (-1)^j as the data were generated.
struct Data {
  roc_test::HeapPool heap;
  std::vector<double> time, weight, marker;
  std::vector<uint8_t> event;
  rt::MarkerRanks ranks{heap.pool()};

  explicit Data(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    {
      std::stringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, ',')) {
        cell.erase(std::remove(cell.begin(), cell.end(), '"'), cell.end());
        header.push_back(cell);
      }
    }
    auto column = [&](const std::string& name) {
      for (size_t k = 0; k < header.size(); ++k)
        if (header[k] == name) return k;
      return header.size();
    };
    const size_t t = column("time"), s = column("status");
    const size_t x[] = {column("x1"), column("x2"), column("x3")};
    std::vector<std::pair<double, size_t>> order;
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
      std::vector<double> values;
      std::stringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, ',')) values.push_back(std::strtod(cell.c_str(), nullptr));
      rows.push_back(values);
    }
    std::vector<size_t> index(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) index[i] = i;
    std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) { return rows[a][t] < rows[b][t]; });
    for (size_t i : index) {
      time.push_back(rows[i][t]);
      event.push_back(rows[i][s] != 0 ? 1 : 0);
      weight.push_back(1);
      double eta = 0;
      for (int j = 1; j <= kCovariates; ++j) eta += rows[i][x[j - 1]] * 0.1 * (j % 2 ? -1 : 1);
      marker.push_back(eta);
    }
    rt::rank_markers(marker, heap.pool(), &ranks);
  }
  rt::SurvivalSample sample() const { return {time, event, weight}; }
};

Data& data(bool continuous) {
  static Data tied(generated_data_folder() + "/" + generated_cox_data(kRows, kCovariates) + ".csv");
  static Data distinct(generated_data_folder() + "/" + generated_continuous_cox_data(kRows, kCovariates) + ".csv");
  return continuous ? distinct : tied;
}

void BM_harrell(benchmark::State& state) {
  Data& d = data(state.range(0) != 0);
  std::vector<double> influence(d.time.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(rt::harrell_concordance(d.sample(), d.ranks, -1, d.heap.pool(), influence).estimate());
}

void BM_uno(benchmark::State& state) {
  Data& d = data(state.range(0) != 0);
  std::vector<double> factor(d.time.size());
  for (auto _ : state) {
    rt::uno_event_factors(d.sample(), d.weight, factor);
    benchmark::DoNotOptimize(
        rt::count_concordance(d.sample(), d.weight, factor, d.ranks, -1, d.heap.pool()).estimate());
  }
}

void BM_auc(benchmark::State& state) {
  Data& d = data(state.range(0) != 0);
  RocSettings settings{};
  settings.roc_method = static_cast<int32_t>(state.range(1));
  settings.tau = -1;
  rt::PoolVector<double> times{rt::PoolAllocator<double>(d.heap.pool())};
  rt::analysis_times(settings, d.sample(), &times);
  std::vector<double> censoring(d.time.size());
  for (auto _ : state) {
    const rt::RocEstimator e = rt::roc_estimator(settings, d.sample(), d.weight, censoring);
    rt::RocMasses masses(d.heap.pool());
    for (double t : times) {
      rt::roc_masses(d.sample(), d.ranks, e, t, d.heap.pool(), &masses);
      benchmark::DoNotOptimize(rt::area_under_curve(masses));
    }
  }
}

// range(0): 0 the tied times, 1 the continuous ones.
BENCHMARK(BM_harrell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_uno)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_auc)
    ->ArgsProduct({{0, 1}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
