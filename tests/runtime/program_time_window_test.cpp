// Following the time through the statements' comparisons of it: which
// statements can be followed, the window a run reports, that a run at any
// time inside the window gives what the run at the time itself gives, and
// trial runs, which count only when clean.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "missing_values.h"
#include "tests/runtime/program_harness.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kMissingValue = make_missing_value(kMissingOrdinary);

double above(double v) { return std::nextafter(v, kInf); }
double below(double v) { return std::nextafter(v, -kInf); }

// Compiles `source` and follows the fixture's time variable.
struct FollowedProgram {
  explicit FollowedProgram(const char* source) : harness(source) {
    EXPECT_TRUE(harness.compiled()) << source;
    const auto* time = static_cast<const double*>(harness.machine().find_symbol("time")->value);
    followed = harness.machine().follow_time(harness.machine().numeric_slot_of(time));
  }
  void set_inputs(double time, double x, double w) {
    // Only the variables the statements name have symbols.
    for (const auto& [name, value] : {std::pair{"time", time}, {"x", x}, {"w", w}})
      if (harness.machine().find_symbol(name) != nullptr) harness.set(name, value);
  }
  rt::TimeWindow run_at(double time, double x, double w) {
    set_inputs(time, x, w);
    harness.run();
    return harness.machine().time_window();
  }
  bool try_at(double time, double x, double w) {
    set_inputs(time, x, w);
    bool clean = false;
    harness.machine().run_trial(&clean);
    return clean;
  }
  ProgramHarness harness;
  bool followed = false;
};

struct WindowCase {
  const char* program;
  double time, x, w;
  double low, high;
};

TEST(ProgramTimeWindow, ComparisonsOfTheTimeBoundTheWindow) {
  const WindowCase cases[] = {
      // The transplant covariate: the comparison with the waiting time.
      {"if w = . or time <= w then z = 0; else z = 1;", 60, 0, 50, above(50), kInf},
      {"if w = . or time <= w then z = 0; else z = 1;", 50, 0, 50, -kInf, 50},
      {"if w = . or time <= w then z = 0; else z = 1;", 10, 0, 50, -kInf, 50},
      // A missing waiting time ends the OR before the time is compared.
      {"if w = . or time <= w then z = 0; else z = 1;", 10, 0, kMissingValue, -kInf, kInf},
      // A missing value is below every time: the outcome never changes.
      {"if time > w then z = x; else z = 0;", 10, 2, kMissingValue, -kInf, kInf},
      // A constant on either side, and each comparison of the language.
      {"if time > 100 then z = x; else z = 0;", 150, 2, 0, above(100), kInf},
      {"if time > 100 then z = x; else z = 0;", 100, 2, 0, -kInf, 100},
      {"if 100 < time then z = x;", 100, 2, 0, -kInf, 100},
      {"if 100 <= time then z = x;", 100, 2, 0, 100, kInf},
      {"if time >= 100 then z = x;", 99, 2, 0, -kInf, below(100)},
      {"if time < 100 then z = x;", 100, 2, 0, 100, kInf},
      {"z = (time = 30);", 30, 0, 0, 30, 30},
      {"z = (time = 30);", 20, 0, 0, -kInf, below(30)},
      {"z = (time ne 30);", 40, 0, 0, above(30), kInf},
      // Several comparisons narrow it together, also against a value
      // computed from other variables.
      {"if 10 < time and time < 20 then z = 1; else z = 2;", 15, 0, 0, above(10), below(20)},
      {"if x * 2 < time then z = 1; if time > w then z = 3;", 15, 4, 30, above(8), 30},
  };
  for (const WindowCase& c : cases) {
    FollowedProgram p(c.program);
    ASSERT_TRUE(p.followed) << c.program;
    const rt::TimeWindow window = p.run_at(c.time, c.x, c.w);
    EXPECT_EQ(window.low, c.low) << c.program << " at " << c.time;
    EXPECT_EQ(window.high, c.high) << c.program << " at " << c.time;
  }
}

// A run at any time of the grid inside the window of a run gives the same
// value as the run that reported the window.
TEST(ProgramTimeWindow, RunsInsideTheWindowGiveTheSameResult) {
  const char* programs[] = {
      "if w = . or time <= w then z = 0; else z = 1;",
      "if time > 5 then z = x; else if time = 3 then z = -x; else z = 0;",
      "z = 0; do i = 1 to 4; if i * 2 <= time then z = z + x; end;",
      "select; when (time < w) z = 1; when (time = w) z = 2; otherwise z = x; end;",
  };
  for (const char* program : programs) {
    FollowedProgram p(program);
    ASSERT_TRUE(p.followed) << program;
    for (const double w : {4.0, kMissingValue}) {
      for (double t = 0; t <= 10; t += 0.5) {
        const rt::TimeWindow window = p.run_at(t, 1.5, w);
        const double z = p.harness.number("z");
        ASSERT_TRUE(window.low <= t && t <= window.high) << program << " at " << t;
        for (double u = 0; u <= 10; u += 0.5) {
          if (u < window.low || u > window.high) continue;
          p.run_at(u, 1.5, w);
          EXPECT_EQ(p.harness.number("z"), z) << program << " at " << u << " in the window of " << t;
        }
      }
    }
  }
}

// The statements that read the time in other ways cannot be followed, and
// a run of them, a failed run and a run that gave a missing value report
// an empty window: nothing is kept from them.
TEST(ProgramTimeWindow, OtherReadsFailuresAndMissingValuesGiveNoWindow) {
  const char* unfollowed[] = {
      "z = x * log(time);",
      "if time + 1 > 5 then z = 1;",
      "t2 = time; if t2 > 5 then z = 1;",
      "time = 3; if time > 5 then z = 1;",
      "array a{2} time x; z = a{1};",
      "if time > 5 then z = 1; put z=;",
      "if time > 5 then z = 1; if time < time then z = 2;",
      // The time waits on the stack while the other side is computed: not
      // told apart from a use of it in that computation.
      "if time > x * 2 then z = 1;",
  };
  for (const char* program : unfollowed) {
    FollowedProgram p(program);
    EXPECT_FALSE(p.followed) << program;
    const rt::TimeWindow window = p.run_at(6, 1, 1);
    EXPECT_GT(window.low, window.high) << program;
  }
  struct Unkept {
    const char* program;
    double x;
  } unkept[] = {
      {"if time > 5 then z = log(x);", -1},                   // a missing value
      {"array a{2} x w; if time > 5 then z = a{x};", 3},      // a subscript out of range
  };
  for (const Unkept& c : unkept) {
    FollowedProgram p(c.program);
    ASSERT_TRUE(p.followed) << c.program;
    const rt::TimeWindow failed = p.run_at(6, c.x, 1);
    EXPECT_GT(failed.low, failed.high) << c.program;
    const rt::TimeWindow fine = p.run_at(6, 2, 1);
    EXPECT_EQ(fine.low, above(5)) << c.program;
  }
}

// A trial counts only when it is clean: it gives the run's value and
// window; one that makes a missing value or fails is not clean, and the
// missing values it made are not counted for the step's notes, as a run's
// are.
TEST(ProgramTimeWindow, ATrialCountsOnlyWhenClean) {
  FollowedProgram p("array a{2} x w; if time > 5 then z = log(x) + a{w}; else z = 0;");
  ASSERT_TRUE(p.followed);
  EXPECT_TRUE(p.try_at(6, 2, 1));
  EXPECT_EQ(p.harness.number("z"), std::log(2.0) + 2);
  EXPECT_EQ(p.harness.machine().time_window().low, above(5));
  EXPECT_TRUE(p.try_at(3, -1, 9));  // the branch that reads neither
  EXPECT_EQ(p.harness.number("z"), 0);
  EXPECT_FALSE(p.try_at(6, -1, 1));  // log of a negative number: missing
  EXPECT_TRUE(rt::missing_value_notes(p.harness.machine()).empty());
  EXPECT_FALSE(p.try_at(6, 2, 3));  // a subscript out of range
  EXPECT_NE(p.harness.machine().last_failure(), rt::ProgramFailure::kNone);
  // The run made again counts as the run alone counts.
  p.run_at(6, -1, 1);
  FollowedProgram alone("array a{2} x w; if time > 5 then z = log(x) + a{w}; else z = 0;");
  alone.run_at(6, -1, 1);
  EXPECT_FALSE(rt::missing_value_notes(alone.harness.machine()).empty());
  EXPECT_EQ(rt::missing_value_notes(p.harness.machine()), rt::missing_value_notes(alone.harness.machine()));
}

}  // namespace
