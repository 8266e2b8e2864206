// Whole tolma runs timed by an end-to-end benchmark (whose target defines
// TOLMA_BINARY): the program text is written into the generated data's
// folder under `name`.tolma and run once per iteration, its listing and
// log thrown away; a run that fails marks the benchmark as failed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/generated_cox_data.h"

inline void time_tolma_runs(benchmark::State& state, const std::string& name, const std::string& text) {
  const std::string program = generated_data_folder() + "/" + name + ".tolma";
  std::ofstream(program) << text;
  const std::string command = std::string(TOLMA_BINARY) + " " + program + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tolma failed");
}
