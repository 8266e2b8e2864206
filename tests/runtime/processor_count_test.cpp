// The processor count the host reports follows the process's CPU affinity:
// the default CPUCOUNT, CPUCOUNT=ACTUAL, the system query's count and
// information block, and the name value "host.cpucount" all give the CPUs
// in the affinity mask, so that a run limited to one CPU starts one thread.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "host/system_options.h"
#include "kernel_services.h"
#include "support/module_host.h"

namespace {

// The counts as the host reports them, in the order the checks name them.
constexpr const char* kCountNames[] = {"default CPUCOUNT", "CPUCOUNT=ACTUAL", "system query 33",
                                       "information block word 0", "host.cpucount"};
using Counts = std::array<int64_t, std::size(kCountNames)>;

class ProcessorCountTest : public ModuleHostTest {
 protected:
  Counts reported_counts() {
    Counts counts{};
    counts[0] = static_cast<int64_t>(rt::SystemOptions().number("CPUCOUNT").value_or(0));
    rt::SystemOptions actual;
    actual.set("CPUCOUNT", "actual");
    counts[1] = static_cast<int64_t>(actual.number("CPUCOUNT").value_or(0));
    KernelServices* ks = host_.kernel_services();
    int32_t count = 0;
    if (ks->system_query(kQueryCount, &count, 0, ks) == 0) counts[2] = count;
    int64_t block[25] = {};
    if (ks->system_query(kQueryInformationBlock, block, 0, ks) == 0) counts[3] = block[0];
    int64_t size = sizeof counts[4];
    if (ks->name_value_get(ks, u"host.cpucount", 13, kNameValueInteger, &counts[4], &size) != 0) counts[4] = 0;
    return counts;
  }
};

// The CPUs of the calling thread's affinity mask, counted here on a mask
// as wide as the kernel's own CPU numbering could be.
int64_t mask_count() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return -1;
  return CPU_COUNT(&mask);
}

TEST_F(ProcessorCountTest, AnUnrestrictedProcessCountsTheCpusOfItsMask) {
  const int64_t expected = mask_count();
  ASSERT_GE(expected, 1);
  const Counts counts = reported_counts();
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], expected) << kCountNames[i];
}

// In a child process (so that this one keeps its mask), pinned to the first
// CPU it may run on, every count is 1.
TEST_F(ProcessorCountTest, AProcessPinnedToOneCpuCountsOne) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    Counts counts{};
    if (sched_setaffinity(0, sizeof one, &one) == 0) counts = reported_counts();
    const bool written = write(pipe_ends[1], counts.data(), sizeof counts) == static_cast<ssize_t>(sizeof counts);
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  Counts counts{};
  const ssize_t got = read(pipe_ends[0], counts.data(), sizeof counts);
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof counts));
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], 1) << kCountNames[i];
}

}  // namespace
