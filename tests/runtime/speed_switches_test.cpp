// The runtime's speed tricks change how fast a run goes, never what it
// gives: a threaded program on a data set large enough for each trick to be
// taken (the load, pool blocks of megabytes mapped on threads, the sort's
// work blocks) writes the same listing and the same table and data-set
// files, byte for byte, with every trick turned off.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "support/sanitizer_build.h"
#include "support/tolma_program.h"

namespace {

constexpr const char* kSwitches[] = {
    "TOLMA_NO_LARGE_PAGES",     "TOLMA_NO_PAGE_FILLING",    "TOLMA_NO_KEPT_MAPPING",   "TOLMA_NO_FILE_GROWTH_HINT",
    "TOLMA_NO_TRIM_AFTER_LOAD", "TOLMA_NO_BLAS_ONE_THREAD", "TOLMA_NO_MEMORY_STREAMS", "TOLMA_NO_PAGE_MOVING"};

// Survival times falling with x1, ties among them, a CLASS variable and
// censored rows.
std::string generated_rows(int rows) {
  std::mt19937 random(2027);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::ostringstream csv;
  csv << "time,status,x1,x2,group\n";
  for (int i = 0; i < rows; ++i) {
    const double x1 = unit(random), x2 = unit(random);
    const int time = 1 + static_cast<int>(-std::log(unit(random) + 1e-12) * 400 / (1 + x1));
    csv << time << ',' << (unit(random) < 0.7 ? 1 : 0) << ',' << x1 << ',' << x2 << ',' << "abc"[i % 3] << '\n';
  }
  return csv.str();
}

constexpr const char* kProgram =
    "options threads cpucount=4;\n"
    "proc tolma data=rows;\n"
    "  class group;\n"
    "  model time*status(0) = x1 x2 group / ties=efron;\n"
    "  output out=scores xbeta=xb resmart=martingale;\n"
    "run;\n";

// Every file the run wrote beside its program, log and listing, by name.
std::set<std::string> written_files(const ScratchFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
    if (entry.is_regular_file()) names.insert(std::filesystem::relative(entry.path(), folder.path()).string());
  return names;
}

TEST(SpeedSwitches, EveryTrickOffGivesTheSameOutput) {
  // Rows enough for the fit's records to take pool blocks of megabytes.
  const std::string rows = generated_rows(kSanitizerBuild ? 20000 : 150000);
  ScratchFolder with_tricks, without_tricks;
  with_tricks.write("rows.csv", rows);
  without_tricks.write("rows.csv", rows);
  const TolmaRun fast = run_tolma_program(with_tricks, kProgram);
  for (const char* name : kSwitches) setenv(name, "1", 1);
  const TolmaRun plain = run_tolma_program(without_tricks, kProgram);
  for (const char* name : kSwitches) unsetenv(name);
  ASSERT_EQ(fast.status, 0) << fast.log;
  EXPECT_EQ(plain.status, fast.status) << plain.log;
  EXPECT_EQ(plain.listing, fast.listing);
  const std::set<std::string> files = written_files(with_tricks);
  ASSERT_EQ(written_files(without_tricks), files);
  EXPECT_TRUE(files.count("SCORES.csv") || files.count("scores.csv"));
  for (const std::string& name : files) {
    if (name != "log.txt") {
      EXPECT_EQ(without_tricks.read(name), with_tricks.read(name)) << name;
    }
  }
}

}  // namespace
