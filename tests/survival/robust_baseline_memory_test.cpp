// The robust standard errors of the BASELINE curves take memory in
// proportion to the event times and parameters, not to the subjects times
// the event times: 12,000 subjects with as many distinct times, whose
// per-subject records would take more than a gigabyte, give their curves
// within a run limited to 512 MB.
//
// The address space a run takes beside its own memory depends on the
// machine and on timing: a stack for each thread, with more threads the
// more processors the run may use, and a heap arena of 64 MB reserved by
// each thread that allocates, which depends on which of the kept threads
// took which job. So that the limit measures the memory of the curves, the
// same on every machine and in every run, the run is held to two
// processors (as on the two-core machines of the continuous integration)
// and one heap arena.
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "support/sanitizer_build.h"
#include "support/tolma_program.h"

namespace {

constexpr int kSubjects = 12000;
constexpr int kMemoryLimitKilobytes = 512 * 1024;
constexpr int kProcessors = 2;

// Holds the calling thread, and the programs it starts, to the first
// kProcessors processors it may run on, for as long as it lives.
class FewProcessors {
 public:
  FewProcessors() {
    held_ = sched_getaffinity(0, sizeof(before_), &before_) == 0;
    if (!held_) return;
    cpu_set_t few;
    CPU_ZERO(&few);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < kProcessors; ++cpu)
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &few);
        ++kept;
      }
    held_ = sched_setaffinity(0, sizeof(few), &few) == 0;
  }
  ~FewProcessors() {
    if (held_) sched_setaffinity(0, sizeof(before_), &before_);
  }
  FewProcessors(const FewProcessors&) = delete;
  FewProcessors& operator=(const FewProcessors&) = delete;
  bool held() const { return held_; }

 private:
  cpu_set_t before_;
  bool held_ = false;
};

// Exponential times falling with x, nearly all distinct, 80% events.
std::string subjects_csv() {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal;
  std::ostringstream csv;
  csv.precision(10);
  csv << "time,status,x\n";
  for (int i = 0; i < kSubjects; ++i) {
    const double x = normal(random);
    csv << -std::log(1 - unit(random)) * 100 / std::exp(0.5 * x) << ',' << (unit(random) < 0.8) << ',' << x << '\n';
  }
  return csv.str();
}

TEST(RobustBaselineMemoryTest, ManySubjectsGetTheirCurvesWithinLittleMemory) {
  // The sanitizers' runtimes reserve more address space than the limit.
  if (kSanitizerBuild) GTEST_SKIP() << "the address-space limit does not apply under the sanitizers";
  ScratchFolder folder;
  folder.write("subjects.csv", subjects_csv());
  folder.write("robust.tolma",
               "proc tolma data=subjects covs;\n  model time*status(0) = x;\n"
               "  baseline out=curves survival=s stderr=se timelist=10 50 100;\nrun;\n");
  std::ostringstream command;
  command << "ulimit -v " << kMemoryLimitKilobytes << "; MALLOC_ARENA_MAX=1 " << TOLMA_BINARY << " --work " << folder.path() << ' '
          << folder.file("robust.tolma") << " > " << folder.file("listing.txt") << " 2> " << folder.file("log.txt");
  const FewProcessors processors;
  ASSERT_TRUE(processors.held());
  const int raw = std::system(command.str().c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << folder.read("log.txt");
  const Table curves = read_table(folder.file("CURVES.csv"));
  ASSERT_EQ(curves.rows.size(), 3u);
  for (size_t i = 0; i < curves.rows.size(); ++i) {
    EXPECT_GT(curves.number(i, "se"), 0) << i;
    EXPECT_LT(curves.number(i, "se"), 0.01) << i;
  }
}

}  // namespace
