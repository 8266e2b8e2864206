// The data-set reader alone on the generated data (generated_cox_data.h):
// the CSV files of 100,000 rows and 12 columns and of 1,000,000 rows and 22
// columns read into columns on one thread and on eight, in bytes per second.
// The small file shows the fixed costs of a read: its threads and the
// memory it touches for the first time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "bench/generated_cox_data.h"
#include "data/data_table.h"

namespace {

void BM_read_csv(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int covariates = rows >= 1000000 ? 20 : 10;
  generated_cox_data(rows, covariates);
  const std::string path = generated_cox_path(rows, covariates);
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return state.SkipWithError("no data file");
  rt::CsvLoadSettings settings;
  settings.threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    rt::DataTableLoad load;
    if (!rt::load_data_table_file(path, settings, &load) || !load.error.empty())
      return state.SkipWithError("the file was not read");
    benchmark::DoNotOptimize(load.table.observation_count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.st_size);
}

BENCHMARK(BM_read_csv)
    ->ArgsProduct({{100000, 1000000}, {1, 8}})
    ->ArgNames({"rows", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
