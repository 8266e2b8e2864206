// The fixed cost of every `tolma` run, apart from its data: starting the
// program, loading the module and its BLAS, and exiting, measured on a
// program without a step and on a fit to a data set of three rows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace {

// The folder of the programs, written once per process.
std::string program_folder() {
  static const std::string folder = [] {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tolma-bench-run-start";
    std::filesystem::create_directories(path);
    std::ofstream(path / "empty.tolma") << "/* no step */\n";
    std::ofstream(path / "three.csv") << "time,status,x\n1,1,0.5\n2,0,1.5\n3,1,-1\n";
    std::ofstream(path / "three_rows.tolma") << "proc tolma data=three; model time*status(0) = x; run;\n";
    return path.string();
  }();
  return folder;
}

// Runs tolma on `program` with its output thrown away; false when it could
// not be started or failed.
bool run_tolma(const std::string& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string binary = TOLMA_BINARY;
  std::string argument = program;
  char* argv[] = {binary.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int started = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) < 2;
}

void run_program(benchmark::State& state, const char* file) {
  const std::string program = program_folder() + "/" + file;
  for (auto _ : state)
    if (!run_tolma(program)) state.SkipWithError("tolma failed");
}

void BM_run_without_steps(benchmark::State& state) { run_program(state, "empty.tolma"); }
void BM_run_three_rows(benchmark::State& state) { run_program(state, "three_rows.tolma"); }

BENCHMARK(BM_run_without_steps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_run_three_rows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
