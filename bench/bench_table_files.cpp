// Writing every table of a run with many BY groups as its own CSV file
// (--tables): a small fit per group, each group's seven tables a file
// (14,000 files at 2,000 groups), beside the same run without --tables, so
// that what writing the files costs is the difference:
//   tables 0  no table files
//   tables 1  --tables into a fresh folder
//   tables 2  --tables over the files of an earlier run
// Each file is written beside its target and put in place when its step
// ends; a sync of each file apiece took about three milliseconds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr int kRowsPerGroup = 10;

// The folder of the data, the program and the table files, made once.
std::string bench_folder() {
  static const std::string folder = [] {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tolma-bench-table-files";
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

// `groups` BY groups of ten rows with random times and a covariate.
std::string grouped_data(int64_t groups) {
  const std::string name = "groups" + std::to_string(groups);
  const std::string path = bench_folder() + "/" + name + ".csv";
  if (std::ifstream(path).good()) return name;
  std::mt19937 random(17);
  std::uniform_int_distribution<int> time(1, 50);
  std::normal_distribution<double> x;
  std::ofstream out(path);
  out << "g,time,status,x\n";
  for (int64_t g = 1; g <= groups; ++g)
    for (int i = 0; i < kRowsPerGroup; ++i) out << g << ',' << time(random) << ',' << (i % 3 != 0) << ',' << x(random) << '\n';
  return name;
}

void BM_tolma_table_files(benchmark::State& state) {
  const int64_t groups = state.range(0);
  const int64_t tables = state.range(1);
  const std::string data = grouped_data(groups);
  const std::string program = bench_folder() + "/" + data + ".tolma";
  std::ofstream(program) << "proc tolma data=" << data << "; model time*status(0) = x; by g; run;\n";
  const std::string folder = bench_folder() + "/tables" + std::to_string(groups);
  const std::string command = std::string(TOLMA_BINARY) + (tables != 0 ? " --tables " + folder : "") + " " +
                              program + " > /dev/null 2>&1";
  for (auto _ : state) {
    state.PauseTiming();
    if (tables == 1) std::filesystem::remove_all(folder);
    if (tables == 2 && !std::filesystem::exists(folder) && std::system(command.c_str()) != 0)
      state.SkipWithError("tolma failed");
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
  }
  std::filesystem::remove_all(folder);
}

void table_file_runs(benchmark::internal::Benchmark* b) {
  for (const int64_t groups : {200, 2000})
    for (const int64_t tables : {0, 1, 2}) b->Args({groups, tables});
  b->ArgNames({"groups", "tables"})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_tolma_table_files)->Apply(table_file_runs);

}  // namespace

BENCHMARK_MAIN();
