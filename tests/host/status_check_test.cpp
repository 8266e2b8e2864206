// check_status and the end-of-step rule.
#include "host/host_entries.h"
#include "host/status_check.h"
#include "output/message_log.h"
#include "support/module_host.h"

namespace {

// Every case runs a body through run_step and compares the code it returns with what the body saw.
// A local flag tells whether control came back after the call that may end the step, and a counter
// tells how often the termination handler ran.
class StatusCheckTest : public ModuleHostTest {
 protected:
  // Static members, so that the handler can be registered without an object. The count outlives a
  // test, so each loop pass must set it to 0 first.
  static int handler_calls;
  static void count_handler() { ++handler_calls; }
};
int StatusCheckTest::handler_calls = 0;

TEST_F(StatusCheckTest, SparedStatusIsReportedAndReturnsItsFacilityBits) {
  const HostStatus spared = make_status(true, kSparedFacility, kSparedCode);
  int32_t result = 0;
  EXPECT_EQ(run_step([&] { result = check_status(spared); }), 0);
  EXPECT_EQ(result, 0x1f800);
  EXPECT_EQ(host_.messages().statuses(), std::vector<HostStatus>{spared});
}

TEST_F(StatusCheckTest, EveryOtherFailureIsReportedAndEndsTheStepWith120) {
  // The second and fourth statuses differ from the spared one only in facility or only in code, so
  // both parts have to match for a status to be spared.
  for (HostStatus status : {kStatusNoSuchVariable, make_status(true, 0, kSparedCode), kStatusNoSuchMethod,
                            make_status(true, kSparedFacility, kSparedCode + 1)}) {
    handler_calls = 0;
    host_.messages().clear();
    bool after = false;
    const int32_t code = run_step([&] {
      EXPECT_GE(host_set_termination_handler(&count_handler), 0);
      check_status(status);
      after = true;
    });
    EXPECT_EQ(code, kCodeHostCallFailed) << std::hex << status;
    EXPECT_FALSE(after);
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(host_.messages().statuses(), std::vector<HostStatus>{status});
  }
}

TEST_F(StatusCheckTest, CodesBelow1000ReturnAndCodesFrom1000UnwindRunningTheHandlerOnce) {
  struct Case {
    int32_t code;
    bool returns;
  };
  // 999 and 1000 are the two sides of the limit. A code that returns still becomes the result: 4
  // leaves after true, and run_step gives 4.
  for (Case c : {Case{4, true}, Case{116, true}, Case{999, true}, Case{1000, false}, Case{1012, false},
                 Case{3000, false}}) {
    handler_calls = 0;
    bool after = false;
    const int32_t code = run_step([&] {
      EXPECT_GE(host_set_termination_handler(&count_handler), 0);
      host_end_step(c.code, 0);
      after = true;
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(after, c.returns) << c.code;
    EXPECT_EQ(handler_calls, 1) << c.code;
  }
}

TEST_F(StatusCheckTest, AHandlerThatEndsTheStepAgainRunsOnlyOnce) {
  static int calls;
  calls = 0;
  const int32_t code = run_step([] {
    EXPECT_GE(host_set_termination_handler([] {
      ++calls;
      host_end_step(kCodeSetupFailure, 0);
    }), 0);
    host_end_step(kCodeStatementError, 0);
  });
  EXPECT_EQ(calls, 1);
  // The code given first stands; the one the handler passes does not replace it.
  EXPECT_EQ(code, kCodeStatementError);
}

}  // namespace
