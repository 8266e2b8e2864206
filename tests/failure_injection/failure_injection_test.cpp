// Every failure path of the module's host calls, on whole steps: each
// program of the table below runs once as it is, to count the host calls
// and the pool allocations its step makes, and then once for each of them
// failing in turn (the runtime's failure injection). Whatever fails, the
// step must write a message saying so, never end with 0, never crash, and
// leave the files of earlier output as they were. A failure that ends the
// step ends it with the code of its class; a failure that only ends its BY
// group (the group is skipped with 108, 116 ...) lets the step go on to the
// code it would have ended with anyway.
//
// To extend the loop as the fit, the data preparation and the output land:
// a step runs as far as the module is built and the loop follows it there,
// so a program below already covers what its statements reach. A program
// that reaches a subsystem none of them reaches (ASSESS, BASELINE, BAYES,
// RANDOM, a selection method ...) gets a line in kPrograms; a data set it
// needs is written into the work folder by the fixture's constructor. A new
// class of failure whose completion code the Parts give gets its code in
// kFailureCodes.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_set_store.h"
#include "fault_injection.h"
#include "frontend/step_driver.h"
#include "parser_services.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"

namespace {

struct Program {
  const char* name;
  const char* text;         // the statements after PROC
  const char* output_file;  // the file of the output data set the step writes
};

const Program kPrograms[] = {
    {"lung with CLASS and BY",
     "tolma data=lung_by_sex outest=estimates; class ph_ecog; "
     "model time*status(1) = age ph_ecog / ties=efron; by sex;",
     "estimates.csv"},
};

// Completion codes of failures: a BY group's data (108), a numerical failure
// (112), memory within a BY group (116), a failed host call (120), an input
// that cannot be read (1008), a set-up that failed (1012), step memory
// (1016), a utility file (1020).
const std::set<int32_t> kFailureCodes = {108, 112, 116, 120, 1008, 1012, 1016, 1020};

// What an earlier step left in the file of the step's output data set.
constexpr char kEarlierOutput[] = "written,by\nan,earlier step\n";

// lung.csv sorted by sex, for the BY groups.
std::string lung_sorted_by_sex() {
  std::ifstream in(test_data_path("lung.csv"));
  std::string header;
  std::getline(in, header);
  std::vector<std::pair<std::string, std::string>> rows;  // (sex, line)
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream cells_in(line);
    for (std::string cell; std::getline(cells_in, cell, ',');) cells.push_back(cell);
    rows.emplace_back(cells.size() > 4 ? cells[4] : "", line);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text = header + "\n";
  for (const auto& row : rows) text += row.second + "\n";
  return text;
}

class FailureInjectionTest : public ModuleHostTest {
 protected:
  FailureInjectionTest() {
    work_.write("lung_by_sex.csv", lung_sorted_by_sex());
    host_.data_sets().library().set_work_folder(work_.path());
  }
  ~FailureInjectionTest() override { host_.tables().disarm_faults(); }

  struct Outcome {
    int32_t code;
    int errors;  // error lines of the log
    bool fired;
    std::string output;  // the output data set's file afterwards
  };

  Outcome run(const Program& program, const rt::FaultPlan& plan) {
    work_.write(program.output_file, kEarlierOutput);
    log_.clear();
    host_.tables().arm_faults(plan);
    rt::set_step_source(program.text, 1);
    const int32_t code = run_step([] { run_procedure_step(); });
    host_.tables().disarm_faults();
    int errors = 0;
    for (const std::string& line : log_) errors += line.rfind("ERROR", 0) == 0 ? 1 : 0;
    return {code, errors, host_.tables().faults().fired(), work_.read(program.output_file)};
  }

  // Runs the program with nothing failing: the outcome, and the number of
  // host calls and of allocations its step makes.
  Outcome run_whole(const Program& program, int64_t* calls, int64_t* allocations) {
    const Outcome whole = run(program, rt::FaultPlan{});
    *calls = host_.tables().faults().calls_counted();
    *allocations = host_.tables().faults().allocations_counted();
    return whole;
  }

  // The step with one failure: what the loop asserts of every one.
  void check_failed_step(const Program& program, const Outcome& whole, const rt::FaultPlan& plan,
                         const std::string& what) {
    const Outcome failed = run(program, plan);
    SCOPED_TRACE(std::string(program.name) + ": " + what);
    EXPECT_TRUE(failed.fired);
    EXPECT_NE(failed.code, 0);
    if (failed.code == whole.code)
      EXPECT_GT(failed.errors, whole.errors) << "no message says what failed";
    else
      EXPECT_TRUE(kFailureCodes.count(failed.code) != 0 && failed.errors > 0) << "code " << failed.code;
    EXPECT_TRUE(failed.output == kEarlierOutput || failed.output == whole.output) << failed.output;
  }

  ScratchFolder work_;
};

TEST_F(FailureInjectionTest, EveryFailedHostCallIsReportedAndNeverTakenForSuccess) {
  for (const Program& program : kPrograms) {
    int64_t calls = 0, allocations = 0;
    const Outcome whole = run_whole(program, &calls, &allocations);
    ASSERT_GT(calls, 0) << program.name;
    for (int64_t n = 1; n <= calls; ++n)
      check_failed_step(program, whole, {rt::kEveryHostCall, n, 0}, "host call " + std::to_string(n));
  }
}

TEST_F(FailureInjectionTest, EveryRefusedAllocationIsReportedAndNeverTakenForSuccess) {
  for (const Program& program : kPrograms) {
    int64_t calls = 0, allocations = 0;
    const Outcome whole = run_whole(program, &calls, &allocations);
    ASSERT_GT(allocations, 0) << program.name;
    for (int64_t n = 1; n <= allocations; ++n)
      check_failed_step(program, whole, {rt::kEveryHostCall, 0, n}, "allocation " + std::to_string(n));
  }
}

}  // namespace
