// A data set whose table cannot be held in the run's memory: the step ends
// with completion code 116 and an error that names the data set and says
// that memory ran out (whichever of the reading threads ran out), and the
// next step runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sanitizer_build.h"
#include "support/tolma_program.h"

namespace {

// Rows of mostly empty cells: each byte of the file becomes a missing
// value of eight bytes, so the table takes some eight times the file (20
// MB here), more than the run's memory below allows. The first rows carry
// a long text, so that the judgement made before the read (from the file's
// size and its first megabyte, whose lines are few) lets the data set
// through, and the memory runs out while it is read. `last_row` ends it.
std::string wide_empty_rows(int rows, const std::string& last_row = "") {
  std::string header = "time,status,x,note";
  for (int j = 0; j < 196; ++j) header += ",c" + std::to_string(j);
  const std::string commas(196, ',');
  std::string text = header + "\n";
  for (int i = 0; i < 34; ++i) text += "1,1,1," + std::string(30000, 'a') + commas + "\n";
  const std::string row = "1,1,1," + commas + "\n";
  text.reserve(text.size() + row.size() * static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) text += row;
  return text + last_row;
}

// The address space the run may take: enough for the program and its
// libraries, not for the table.
constexpr int kMemoryLimitKilobytes = 200 * 1024;

// Runs the three steps (lung, wide, lung) under the memory limit; the
// log, the listing and the exit status.
struct LimitedRun {
  std::string log;
  std::string listing;
  int status = -1;
};

LimitedRun run_wide_between_fits(ScratchFolder& folder, const std::string& wide) {
  folder.write("wide.csv", wide);
  std::filesystem::copy_file(test_data("lung.csv"), folder.file("lung.csv"));
  // The step before loads what the fits need (the BLAS library), so that
  // the step after finds the run as the first one left it.
  folder.write("steps.tolma",
               "proc tolma data=lung;\n  model time*status(1) = age;\nrun;\n"
               "proc tolma data=wide;\n  model time*status(0) = x;\nrun;\n"
               "proc tolma data=lung;\n  model time*status(1) = sex;\nrun;\n");
  const std::string command = "ulimit -v " + std::to_string(kMemoryLimitKilobytes) + "; " + TOLMA_BINARY +
                              " --work " + folder.path() + " " + folder.file("steps.tolma") + " > " +
                              folder.file("listing.txt") + " 2> " + folder.file("log.txt");
  const int raw = std::system(command.c_str());
  LimitedRun run;
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.log = folder.read("log.txt");
  run.listing = folder.read("listing.txt");
  return run;
}

TEST(DataSetMemoryTest, ATableTooLargeForMemoryEndsItsStepNamingTheDataSet) {
  // The sanitizers' runtimes reserve more address space than any limit
  // that would leave the table out.
  if (kSanitizerBuild) GTEST_SKIP() << "the address-space limit does not apply under the sanitizers";
  ScratchFolder folder;
  const LimitedRun run = run_wide_between_fits(folder, wide_empty_rows(100000));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.log.find("ERROR: data set WORK.WIDE cannot be read from " + folder.file("wide.csv") +
                         ": there is not enough memory to hold it."),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("the step at line 4 ended with completion code 116"), std::string::npos) << run.log;
  // The next step is untouched.
  EXPECT_EQ(run.log.find("the step at line 7"), std::string::npos) << run.log;
  EXPECT_NE(run.listing.find("sex"), std::string::npos);
}

// The same table with a short record at its end: the memory runs out
// before the reading gets there, and the malformed line, the fault to mend
// first, is named instead of the memory.
TEST(DataSetMemoryTest, AMalformedLineIsNamedBeforeTheMemoryThatRanOut) {
  if (kSanitizerBuild) GTEST_SKIP() << "the address-space limit does not apply under the sanitizers";
  ScratchFolder folder;
  const LimitedRun run = run_wide_between_fits(folder, wide_empty_rows(100000, "1,1\n"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.log.find("ERROR: data set WORK.WIDE (" + folder.file("wide.csv") +
                         ") line 100036 has 2 fields, the header has 200"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("not enough memory"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("the step at line 7"), std::string::npos) << run.log;
  EXPECT_NE(run.listing.find("sex"), std::string::npos);
}

}  // namespace
