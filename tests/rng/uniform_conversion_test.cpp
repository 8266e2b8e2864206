// The conversions of raw outputs to doubles, driven by a scripted step that
// hands out chosen raw outputs, so that the ends of each range, the values
// drawn again and the number of outputs used are seen exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "rng/uniform_conversions.h"

namespace {

// Feeds raw outputs from a queue into the uniform conversions and checks the double returned and,
// in the table of cases, the number of outputs drawn. The step keeps its queue and counter in
// static members, so the 64-bit and 32-bit conversions share them and a test must load the queue
// before it converts.
struct ScriptedStep {
  static std::deque<uint64_t> outputs;
  static int drawn;
  static uint64_t next64(void*) {
    ++drawn;
    // An exhausted queue still counts the draw and yields 0, so a conversion that takes too many
    // outputs shows in the count.
    if (outputs.empty()) return 0;
    const uint64_t v = outputs.front();
    outputs.pop_front();
    return v;
  }
  static uint32_t next32(void* state) { return static_cast<uint32_t>(next64(state)); }
};
std::deque<uint64_t> ScriptedStep::outputs;
int ScriptedStep::drawn = 0;

using C64 = Uniform64Conversions<ScriptedStep>;
using C32 = Uniform32Conversions<ScriptedStep>;

struct ConversionCase {
  const char* name;
  double (*convert)(void*);
  std::vector<uint64_t> raw;
  double expected;
  int drawn;
};

constexpr uint64_t kTop = UINT64_MAX;

std::vector<uint64_t> zeros(int n) { return std::vector<uint64_t>(n, 0); }

TEST(UniformConversionTest, EndsRetriesAndOutputsUsed) {
  // open64 rejects 0 and also 0xfffffffffffffc00, which is 2^64 - 1024 and rounds to 2^64 as a
  // double, so 5 is its fourth output. open53 drops eleven bits: 2047 becomes 0 and 2048 becomes
  // 1. In full precision a zero word moves the next one down 64 places, so 1 gives 2^-128, and its
  // leading zeros call for a third output.
  const ConversionCase cases[] = {
      {"open64 skips 0 and values rounding to 1",
       &C64::open64,
       {0, kTop, 0xfffffffffffffc00ull, 5},
       5 * 0x1p-64,
       4},
      {"closed64 of the top value", &C64::closed64, {kTop}, 1.0, 1},
      {"closed64 of 0 (uniform_scaled)", &C64::closed64, {0}, 0.0, 1},
      {"open_closed64 of the top value", &C64::open_closed64, {kTop}, 1.0, 1},
      {"odd64 keeps the low ten bits of the top value", &C64::odd64, {kTop}, 1023.0 / 1024, 1},
      {"closed_open64 keeps the low ten bits", &C64::closed_open64, {kTop}, 1023.0 / 1024, 1},
      {"closed53 of the top value", &C64::closed53, {kTop}, 1.0, 1},
      {"closed_open53 of the top value", &C64::closed_open53, {kTop}, 1 - 0x1p-53, 1},
      {"odd53 of 0", &C64::odd53, {0}, 0x1p-53, 1},
      {"open_closed53 of 0", &C64::open_closed53, {0}, 0x1p-53, 1},
      {"open53 retries small values", &C64::open53, {0, 2047, 2048}, 0x1p-53, 3},
      {"open53 gives up after 99 outputs", &C64::open53, zeros(120), 0.0, 99},
      {"full precision of a zero then 1", &C64::full_precision, {0, 1, 0}, 0x1p-128, 3},
      {"full precision without leading zeros", &C64::full_precision, {1ull << 63}, 0.5, 1},
      {"full precision of zeros only", &C64::full_precision, zeros(40), 0.0, 16},
      {"open32 retries 0", &C32::open, {0, 0, 7}, 7 * 0x1p-32, 3},
      {"open32 uses the 99th output even when 0", &C32::open, zeros(120), 0.0, 99},
      {"mid32 of 0", &C32::mid, {0}, 0x1p-33, 1},
      {"open_closed32 of the top value", &C32::open_closed, {UINT32_MAX}, 1.0, 1},
      {"closed32 of the top value", &C32::closed, {UINT32_MAX}, 1.0, 1},
      {"closed32 of 0", &C32::closed, {0}, 0.0, 1},
      {"closed32 raises odd values", &C32::closed, {3}, 4 * 0x1p-32, 1},
      {"closed_open32", &C32::closed_open, {5}, 5 * 0x1p-32, 1},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning discards what the last case left: 120 zeros with 99 drawn leave 21 behind.
    ScriptedStep::outputs.assign(c.raw.begin(), c.raw.end());
    ScriptedStep::drawn = 0;
    // The step ignores its state pointer, so null will do.
    EXPECT_EQ(c.convert(nullptr), c.expected);
    EXPECT_EQ(ScriptedStep::drawn, c.drawn);
  }
}

TEST(UniformConversionTest, HalvesOfWideAndNarrowOutputs) {
  ScriptedStep::outputs = {0x1122334455667788ull};
  EXPECT_EQ(C64::next_u32(nullptr), 0x11223344u);
  ScriptedStep::outputs = {7, 4};
  // The first narrow output becomes the upper half; 7 and 4 differ so that swapped halves would
  // show.
  EXPECT_EQ(C32::next_u64(nullptr), (7ull << 32) | 4u);
}

}  // namespace
