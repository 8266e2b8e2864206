// The data-set reader alone on the generated data (generated_cox_data.h):
// the CSV file of 1,000,000 rows and 22 columns read into columns on one
// thread and on eight, in bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <sys/stat.h>

#include "bench/generated_cox_data.h"
#include "data_table.h"

namespace {

void BM_read_csv(benchmark::State& state) {
  generated_cox_data(1000000, 20);
  const std::string path = generated_cox_path(1000000, 20);
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return state.SkipWithError("no data file");
  rt::CsvLoadSettings settings;
  settings.threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    rt::DataTableLoad load;
    if (!rt::load_data_table_file(path, settings, &load) || !load.error.empty())
      return state.SkipWithError("the file was not read");
    benchmark::DoNotOptimize(load.table.observation_count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.st_size);
}

BENCHMARK(BM_read_csv)->Arg(1)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
