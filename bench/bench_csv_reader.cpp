// The data-set reader alone on the generated data (generated_cox_data.h):
// the CSV files of 100,000 rows and 12 columns and of 1,000,000 rows and 22
// columns read into columns on one thread and on eight, in bytes per second.
// The small file shows the fixed costs of a read: its threads and the
// memory it touches for the first time. The parse of one stretch alone, in
// blocks already touched, shows the cost of reading the numbers; that of a
// stretch of plain lines parsed into its place in the columns, the cost of
// the road most numbers of a large file take.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/generated_cox_data.h"
#include "data/csv_chunk.h"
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

// A stretch of records in the generated data's form: an integer time, a
// status and twenty covariates written with six significant digits.
std::string stretch_of_records(int records) {
  std::mt19937_64 random(20261220);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> time(1, 300);
  std::string text;
  char buffer[32];
  for (int i = 0; i < records; ++i) {
    text += std::to_string(time(random)) + (i % 3 ? ",1" : ",0");
    for (int j = 0; j < 20; ++j) {
      std::snprintf(buffer, sizeof buffer, ",%.6g", normal(random));
      text += buffer;
    }
    text += "\n";
  }
  return text;
}

// One stretch of the reader's usual size parsed into columns, on one thread;
// and a small one, whose text and numbers stay in the nearest caches.
void BM_parse_stretch(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string text = stretch_of_records(records);
  rt::ReusedBlocks<double> blocks;
  for (auto _ : state) {
    rt::CharacterColumns character(22);
    rt::CsvChunk chunk;
    rt::parse_chunk(text, character, blocks, chunk);
    benchmark::DoNotOptimize(chunk.numbers.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * records * 22);
}

BENCHMARK(BM_parse_stretch)->Arg(2800)->Arg(300)->ArgName("records")->Unit(benchmark::kMicrosecond);

// The road of a stretch of plain lines as the reader takes it: its lines
// counted first, then its numbers parsed straight into their place in
// columns already touched, so that only the parse of the numbers is timed.
void BM_parse_plain_stretch_in_place(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string text = stretch_of_records(records);
  size_t lines = 0;
  if (!rt::count_plain_lines(text, &lines) || lines != static_cast<size_t>(records))
    return state.SkipWithError("the stretch is not plain");
  std::vector<double> columns(lines * 22, 0.0);
  const rt::NumberRoom room{columns.data(), lines, lines};
  rt::ReusedBlocks<double> blocks;
  for (auto _ : state) {
    rt::CharacterColumns character(22);
    rt::CsvChunk chunk;
    rt::parse_chunk(text, character, blocks, chunk, room);
    benchmark::DoNotOptimize(columns.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * records * 22);
}

BENCHMARK(BM_parse_plain_stretch_in_place)->Arg(2800)->Arg(300)->ArgName("records")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
