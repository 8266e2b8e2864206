// Whole tolma runs timed by an end-to-end benchmark (whose target defines
// TOLMA_BINARY): the program text is written into the generated data's
// folder under `name`.tolma and run once per iteration, its listing and
// log thrown away; a run that fails marks the benchmark as failed.
//
// Each run is its own child process, waited for with its own resource use,
// so that the benchmark reports what one run took beside its time: the
// largest resident memory of a run (peak_rss_MB), and the system time and
// page faults per run, most of them the system's clearing of fresh pages
// (system_s, page_faults).
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "bench/generated_cox_data.h"

extern char** environ;

// Runs `program` with tolma, its output thrown away; adds the run's
// resource use to `use`. False when it could not be run or failed.
inline bool run_tolma_once(const std::string& program, rusage* use) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string binary = TOLMA_BINARY, argument = program;
  char* argv[] = {binary.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage own{};
  if (wait4(child, &status, 0, &own) != child) return false;
  use->ru_maxrss = std::max(use->ru_maxrss, own.ru_maxrss);
  use->ru_stime.tv_sec += own.ru_stime.tv_sec;
  use->ru_stime.tv_usec += own.ru_stime.tv_usec;
  use->ru_minflt += own.ru_minflt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Times the runs of an existing program file, with the counters above.
inline void time_tolma_program(benchmark::State& state, const std::string& program) {
  rusage use{};
  for (auto _ : state)
    if (!run_tolma_once(program, &use)) state.SkipWithError("tolma failed");
  const double system_seconds = static_cast<double>(use.ru_stime.tv_sec) + 1e-6 * static_cast<double>(use.ru_stime.tv_usec);
  state.counters["peak_rss_MB"] = static_cast<double>(use.ru_maxrss) / 1024.0;
  state.counters["system_s"] = benchmark::Counter(system_seconds, benchmark::Counter::kAvgIterations);
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(use.ru_minflt), benchmark::Counter::kAvgIterations);
}

inline void time_tolma_runs(benchmark::State& state, const std::string& name, const std::string& text) {
  const std::string program = generated_data_folder() + "/" + name + ".tolma";
  std::ofstream(program) << text;
  time_tolma_program(state, program);
}
