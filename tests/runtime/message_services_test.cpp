// Numbered messages, the host formatter and the other text services, driven
// through the module's host entries.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bridge_objects.h"
#include "host/fp_exception_services.h"
#include "host/host.h"
#include "host/host_entries.h"
#include "optimizer/optimizer_bridge.h"
#include "optimizer_records.h"
#include "output/message_catalogue.h"
#include "output/message_log.h"
#include "support/module_host.h"
#include "trap_exp_pow.h"

namespace {

// These tests call the module's host entries and compare the results with exact text. What an
// entry logs is read from log_, the records of numbered messages are looked up in host_, and
// formatted text is read from a buffer filled with '#', so that bytes an entry did not write stay
// visible. Notes limited per step need their reports made inside run_step. A separate test makes
// its own host and log capture, because it must watch the host go away, and the last one runs the
// optimizer on a function that reports overflows.
class MessageServicesTest : public ModuleHostTest {
 protected:
  MessageServicesTest() {
    // The letters describe the arguments in order. The last one, n, takes two from the call, a
    // length and a pointer, so five values passed make four recorded arguments.
    rt::register_message({405, 9901, "idsn", rt::LogClass::kWarning,
                          "count %d, value %g, text %s, name %*s."});
  }

  // host_format_text into a buffer of `size`; the text and the length.
  template <class... Args>
  std::pair<std::string, int32_t> format(int32_t size, const char* fmt, Args... args) {
    // The eight extra bytes keep a write just past `size` inside the string, where a test can see
    // it.
    std::string buffer(static_cast<size_t>(size) + 8, '#');
    const int32_t n = host_format_text(buffer.data(), size, fmt, args...);
    // The whole buffer comes back, filler included, so callers cut it to the part they check.
    return {buffer, n};
  }
};

TEST_F(MessageServicesTest, MessagesAreLoggedWithTheirClassAndRecordedWithTheirArguments) {
  // The name is the first 8 characters, AGE and five blanks. The text after them must appear
  // neither in the log nor in the record.
  const char name[] = "AGE     trailing bytes";
  host_write_message(405, 9901, 42, 2.5, "abc", 8, name);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "WARNING: count 42, value 2.5, text abc, name AGE     .");
  const auto records = host_.messages().find(405, 9901);
  ASSERT_EQ(records.size(), 1u);
  const std::vector<rt::MessageArgument> expected{int32_t{42}, 2.5, std::string("abc"), std::string("AGE     ")};
  EXPECT_EQ(records[0].arguments, expected);
}

TEST_F(MessageServicesTest, AnUnknownMessageIsRecordedByNumberAndSaysItsTextIsMissing) {
  // With no registered description to tell their types, the three arguments cannot be read and the
  // record holds none.
  host_write_message(943, 12345, 1, 2, 3);
  ASSERT_EQ(host_.messages().find(943, 12345).size(), 1u);
  EXPECT_TRUE(host_.messages().find(943, 12345)[0].arguments.empty());
  EXPECT_NE(log_.back().find("943/12345"), std::string::npos);
}

TEST_F(MessageServicesTest, FormatMessageAndMessageTextServeLabels) {
  char buffer[12];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(host_format_message(buffer, 9, 0, 122), 9);  // "Without Covariates" cut to 9
  // The tenth character is still filler: a text cut to the size gets no terminator.
  EXPECT_EQ(std::string(buffer, 10), "Without C#");
  const char* text = nullptr;
  int32_t length = 0;
  EXPECT_EQ(host_get_message_text(0, 121, &text, &length), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Criterion");
  EXPECT_LT(host_get_message_text(0, 99999, &text, &length), 0);
  // A failed lookup resets the length, which still held the 9 of "Criterion".
  EXPECT_EQ(length, 0);
}

TEST_F(MessageServicesTest, FormatterDirectives) {
  struct Case {
    std::string expected, got;
  };
  const char padded[] = "X1      ";
  // Each result is cut to its expected length, since a terminator and filler follow it. %7t moves
  // to column 7, so "ab" gets four blanks, while %3t after eight characters adds nothing. %*s
  // keeps the trailing blanks that %v and %*v drop. The z directives print nothing, though %*z
  // uses up an argument. A NaN prints as a dot, the four UTF-16 units of "café" become five bytes,
  // and the unknown %q is copied as it stands.
  const Case cases[] = {
      {"n=7 x=0.125 s=abc", format(64, "n=%i x=%g s=%s", 7, 0.125, "abc").first.substr(0, 17)},
      {"[X1      ]", format(64, "[%*s]", 8, padded).first.substr(0, 10)},
      {"[X1]", format(64, "[%*v]", 8, padded).first.substr(0, 4)},
      {"[X1]", format(64, "[%v]", "X1   ").first.substr(0, 4)},
      {"      X3 = ", format(64, "%7t%*s = %m", 2, "X3").first.substr(0, 11)},
      {"ab    cd", format(64, "ab%7tcd").first.substr(0, 8)},
      {"abcdefgh ij", format(64, "abcdefgh%3t ij").first.substr(0, 11)},
      {"Error text", format(64, "%1zError text").first.substr(0, 10)},
      {"class 3", format(64, "%*zclass 3", 3).first.substr(0, 7)},
      {"[   -42] [3.14    ] 100%", format(64, "[%6d] [%-8.2f] 100%%", -42, 3.14159).first.substr(0, 24)},
      {"seed=                 123", format(64, "seed=%20lld", 123LL).first.substr(0, 25)},
      {"[.] [  .]", format(64, "[%g] [%3g]", std::nan(""), std::nan("")).first.substr(0, 9)},
      {"u=caf\xC3\xA9", format(64, "u=%.*S", 4, u"caf\u00e9!").first.substr(0, 7)},
      {"c=+ %q", format(64, "c=%c %q", '+').first.substr(0, 6)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(MessageServicesTest, FormatTextWritesAtMostSizeCharactersAndCountsNoTerminator) {
  auto [exact, n] = format(6, "OEFF%i", 12);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(exact.substr(0, 7), "OEFF12#");  // no terminator past the piece
  auto [cut, m] = format(4, "OEFF%i", 12);
  // The result is the number of characters written, 4, not the 6 the full text would need.
  EXPECT_EQ(m, 4);
  EXPECT_EQ(cut.substr(0, 5), "OEFF#");
  auto [room, k] = format(10, "ab");
  EXPECT_EQ(k, 2);
  // Where there is room a terminator is written, but the count of 2 leaves it out.
  EXPECT_EQ(room[2], '\0');
  EXPECT_EQ(format(0, "ab").second, 0);
}

TEST_F(MessageServicesTest, ErrorTextsStatusesAndInternalErrorsGoToTheLog) {
  host_write_error_text("%1zThe QAX registry key \"%*s\" could not be opened.", 4, "KEYS and more");
  EXPECT_EQ(log_.back(), "ERROR: The QAX registry key \"KEYS\" could not be opened.");
  // The first argument, 2, goes to %*z and makes the line a warning, where %1z above made an
  // error. The 3 is the length for %*s.
  host_write_error_text("%*zThe value name \"%*s\" was not found.", 2, 3, "ABC");
  EXPECT_EQ(log_.back(), "WARNING: The value name \"ABC\" was not found.");
  host_report_status(0, kStatusRegistryValueMissing);
  EXPECT_EQ(log_.back(), "ERROR: The registry value does not exist.");
  // A status with no text of its own is still reported, by its hexadecimal value.
  host_report_status(0, static_cast<HostStatus>(0x80123456u));
  EXPECT_NE(log_.back().find("0x80123456"), std::string::npos);
  host_internal_error("sweep: invalid k: %i", 9);
  EXPECT_EQ(log_.back(), "ERROR: internal error: sweep: invalid k: 9");
}

TEST_F(MessageServicesTest, DebugPiecesMakeOneLineUntilFlushed) {
  host_debug_print("**** Iteration=%i theta=%8g *******", 3, 0.5);
  // The 5 puts five blanks before "chain"; in the next call it is a field width, so 42 gets three.
  host_debug_write_text(0, "chain", -1, 5);
  host_debug_write_number(0, 42, 5, -1);
  const size_t before = log_.size();
  host_debug_flush(0);
  ASSERT_EQ(log_.size(), before + 1);
  EXPECT_EQ(log_.back(), "DEBUG: **** Iteration=3 theta=     0.5 *******     chain   42");
  // Unlike the pieces above, this call and host_debug_write_line log their line at once, without a
  // flush.
  host_debug_printf(0, "effect %s", "a*b");
  EXPECT_EQ(log_.back(), "DEBUG: effect a*b");
  host_debug_write_line(0, "end");
  EXPECT_EQ(log_.back(), "DEBUG: end");
  EXPECT_EQ(host_set_log_mode(0, 2), 0);
}

TEST_F(MessageServicesTest, FloatingPointNotesComeOncePerKindPerStep) {
  // The count runs over the whole log, so the second step's single note raises it from 3 to 4.
  auto notes = [&] {
    int n = 0;
    for (const std::string& line : log_)
      if (line.rfind("NOTE: ", 0) == 0) ++n;
    return n;
  };
  run_step([] {
    for (int i = 0; i < 3; ++i) {
      host_report_fp_exception(1);
      host_report_fp_exception(2);
    }
    host_report_fp_exception(4);
  });
  EXPECT_EQ(notes(), 3);
  run_step([] { host_report_fp_exception(1); });
  EXPECT_EQ(notes(), 4);
}

// The runtime's own analyses compute with the numeric library: an overflow
// met there is noted as the module's reports are, once per kind per step,
// while the host lives, and goes nowhere once it has gone.
TEST(RuntimeFpExceptionTest, TheRuntimesOwnConditionsAreNotedOncePerKindPerStep) {
  std::vector<std::string> log;
  rt::set_log_capture(&log, false);
  {
    // The host lives only to the end of this block, so the trap_exp call after it runs without
    // one.
    rt::Host host;
    host.step().run_step([] {
      // exp(800) is beyond the range of a double, which ends near exp(709.8).
      EXPECT_EQ(trap_exp(800), kLargestDouble);
      EXPECT_EQ(trap_exp(900), kLargestDouble);
      EXPECT_EQ(trap_pow(-2, 0.5), kLargestDouble);
    });
  }
  EXPECT_EQ(trap_exp(800), kLargestDouble);
  // The capture points at the local `log`, so it must be ended before the test returns.
  rt::set_log_capture(nullptr, true);
  const std::vector<std::string> expected = {
      "NOTE: A floating-point overflow occurred; the largest double was used in its place.",
      "NOTE: A negative number was raised to a non-integer power; the result is missing."};
  EXPECT_EQ(log, expected);
}

// f(x) = sqrt(1 + (x - 2)^2), minimal at 2, whose evaluation reports an
// overflow beyond 2.5; Newton-Raphson from 0 first tries x = 10. The
// points the optimizer tries are refused there instead of being noted.
int32_t overflowing_beyond(OptimizerHandle* handle) {
  OptimizerResults* r = handle->results;
  const double x = r->iteration->point[0];
  if (x > 2.5) host_report_fp_exception(1);
  const double root = std::sqrt(1 + (x - 2) * (x - 2));
  r->problem->objective = root;
  r->problem->gradient[0] = (x - 2) / root;
  // This is the second derivative. At x = 0 the root is √5, the gradient -2/√5 and this value
  // 1/(5√5), so the Newton step is 2 · 5 = 10.
  r->matrix->packed[0] = 1 / (root * root * root);
  int* tried_beyond = static_cast<int*>(handle->options->user_pointer);
  if (x > 2.5) ++*tried_beyond;
  // Success is returned even beyond 2.5, so only the reported exception can make the optimizer
  // refuse the point.
  return 0;
}

TEST_F(MessageServicesTest, FloatingPointExceptionsAtPointsTheOptimizerTriesMakeThemUnusableWithoutANote) {
  run_step([&] {
    OptimizerHandle handle{};
    ASSERT_EQ(rt::optimizer::optimizer_bridge_entry(&handle, nullptr), 0);
    double start = 0;
    int tried_beyond = 0;
    // One function can serve as all three callbacks because each call fills in the objective, the
    // gradient and the second derivative.
    handle.callbacks->objective = handle.callbacks->gradient = handle.callbacks->hessian =
        reinterpret_cast<void*>(&overflowing_beyond);
    handle.options->technique = kTechniqueNewtonRaphson;
    handle.options->problem_size = 1;
    // The optimizer also writes its solution here, which is why `start` is near 2 after the run.
    handle.options->start_vector = &start;
    handle.options->user_pointer = &tried_beyond;
    const auto run = reinterpret_cast<OptimizerRunFn>(handle.operations->slot[kOptimizerRun / 8]);
    EXPECT_EQ(run(&handle), kRunConverged);
    EXPECT_NEAR(start, 2, 1e-6);
    // Without a trial beyond 2.5 no overflow would be reported, and the check for zero reports
    // below would prove nothing.
    EXPECT_GT(tried_beyond, 0);
    reinterpret_cast<OptimizerCleanUpFn>(handle.operations->slot[kOptimizerCleanUp / 8])(&handle);
    EXPECT_EQ(rt::current_host().fp_exception_notes().reports(1), 0);
    // Outside the optimizer's trials an exception is noted as ever.
    host_report_fp_exception(1);
  });
  // The single note counted here comes from the report made after the optimizer was cleaned up.
  int notes = 0;
  for (const std::string& line : log_)
    if (line.find("floating-point overflow") != std::string::npos) ++notes;
  EXPECT_EQ(notes, 1);
}

}  // namespace
