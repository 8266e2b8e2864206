// A failed host service is never taken for success: a utility file that
// cannot be written or read, or a sort that fails, ends the step with the
// code of a utility-file failure (1020) and a message, and no record of
// the group is used.
#include <gtest/gtest.h>

#include "dataprep/preparation_messages.h"
#include "host/host.h"
#include "host/service_status.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

using WriteFn = host_service::host_utility_write::type;
using ReadFn = host_service::host_utility_read::type;

WriteFn* real_write = nullptr;
ReadFn* real_read = nullptr;
int32_t calls_left = 0;
int32_t calls_made = 0;

HostStatus write_failing_late(UtilityHandle handle, const void* buffer, int64_t count) {
  ++calls_made;
  if (--calls_left == 0) return rt::kStatusFileSystemFailure;
  return real_write(handle, buffer, count);
}

HostStatus read_failing_late(UtilityHandle handle, void* buffer, int64_t count) {
  ++calls_made;
  if (--calls_left == 0) return rt::kStatusFileSystemFailure;
  return real_read(handle, buffer, count);
}

HostStatus sort_failing(SortRequest*) { return rt::kStatusFileSystemFailure; }

const char* const kUnsorted = "time,status,x\n2,1,3\n5,1,1\n7,0,4\n5,1,2\n";
// NOTINCORE keeps the group's records in its files: a plain fit held in
// memory would read and sort them in its record block.
const char* const kProgram = "tolma data=trial notincore; model time*status(0) = x;";

class FailurePathsTest : public RiskSetFixture {
 protected:
  FailurePathsTest() {
    real_write = host_.tables().installed<host_service::host_utility_write>();
    real_read = host_.tables().installed<host_service::host_utility_read>();
    write_data("trial", kUnsorted);
  }

  // Runs the step; the group must never come back from its preparation.
  int32_t run_expecting_step_end() {
    bool returned = false;
    const int32_t code = prepare(kProgram, [&](ProcedureState&, int32_t) { returned = true; });
    EXPECT_FALSE(returned);
    return code;
  }

  // The calls of a step in which none fails.
  int32_t calls_of_a_whole_step() {
    calls_left = -1;
    calls_made = 0;
    prepare(kProgram, [](ProcedureState&, int32_t result) { EXPECT_EQ(result, 0); });
    host_.messages().clear();
    return calls_made;
  }

  std::string failed_operation() const {
    const auto failed = messages(kCatalogueProcedure, kMessageGroupFileFailed);
    return failed.size() == 1 ? std::get<std::string>(failed[0].arguments[0]) : "";
  }
};

TEST_F(FailurePathsTest, AFailedSortEndsTheStep) {
  host_.tables().install<host_service::host_run_sort>(&sort_failing);
  EXPECT_EQ(run_expecting_step_end(), kCodeFileFailure);
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageStratumSortFailed).size(), 1u);
}

// The paired layout sorts its entry and exit records itself.
TEST_F(FailurePathsTest, AFailedSortOfPairedRecordsEndsTheStep) {
  host_.tables().install<host_service::host_run_sort>(&sort_failing);
  write_data("trial", "start,stop,status,x\n0,2,1,3\n1,5,1,1\n");
  bool returned = false;
  const int32_t code = prepare(
      "tolma data=trial fast; model (start, stop)*status(0) = x;", [&](ProcedureState&, int32_t) { returned = true; },
      [](ProcedureState& state) { state.data.paired_records = 1; });
  EXPECT_FALSE(returned);
  EXPECT_EQ(code, kCodeFileFailure);
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageStratumSortFailed).size(), 1u);
}

// Each write of the group's files is a place to fail: the observation
// records, the sorted copy, the pass's records, the entries, the final copy.
TEST_F(FailurePathsTest, AFailedWriteAtAnyPointEndsTheStep) {
  host_.tables().install<host_service::host_utility_write>(&write_failing_late);
  const int32_t writes = calls_of_a_whole_step();
  EXPECT_GT(writes, 0);
  for (int32_t n = 1; n <= writes; ++n) {
    calls_left = n;
    EXPECT_EQ(run_expecting_step_end(), kCodeFileFailure) << "write " << n;
    EXPECT_EQ(failed_operation(), "written") << "write " << n;
    host_.messages().clear();
  }
}

TEST_F(FailurePathsTest, AFailedReadAtAnyPointEndsTheStep) {
  host_.tables().install<host_service::host_utility_read>(&read_failing_late);
  const int32_t reads = calls_of_a_whole_step();
  EXPECT_GT(reads, 0);
  for (int32_t n = 1; n <= reads; ++n) {
    calls_left = n;
    EXPECT_EQ(run_expecting_step_end(), kCodeFileFailure) << "read " << n;
    EXPECT_EQ(failed_operation(), "read") << "read " << n;
    host_.messages().clear();
  }
}

// The paired layout's own files: every write and every read up to the one
// where the group first comes back ends the step, whichever it is.
TEST_F(FailurePathsTest, EveryFailedWriteOrReadOfPairedRecordsEndsTheStep) {
  write_data("trial", "start,stop,status,x\n0,2,1,3\n1,5,1,1\n2,5,0,2\n");
  const auto paired = [](ProcedureState& state) { state.data.paired_records = 1; };
  const char* const program = "tolma data=trial fast atrisk; model (start, stop)*status(0) = x;";
  for (const bool writes : {true, false}) {
    if (writes)
      host_.tables().install<host_service::host_utility_write>(&write_failing_late);
    else
      host_.tables().install<host_service::host_utility_read>(&read_failing_late);
    const std::string operation = writes ? "written" : "read";
    bool returned = false;
    int32_t failures = 0;
    // A bound far above the calls of one small group keeps a fault from
    // looping for ever.
    for (int32_t n = 1; n <= 200 && !returned; ++n) {
      calls_left = n;
      host_.messages().clear();
      const int32_t code = prepare(program, [&](ProcedureState&, int32_t) { returned = true; }, paired);
      if (returned) break;
      ++failures;
      EXPECT_EQ(code, kCodeFileFailure) << operation << " " << n;
      EXPECT_EQ(failed_operation(), operation) << operation << " " << n;
    }
    EXPECT_TRUE(returned) << operation;
    // At least the pass's own records failed: six work and six final
    // records written, the six sorted ones read.
    EXPECT_GE(failures, writes ? 12 : 6) << operation;
    host_.tables().install<host_service::host_utility_write>(real_write);
    host_.tables().install<host_service::host_utility_read>(real_read);
  }
}

}  // namespace
