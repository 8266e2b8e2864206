// Numbers in the host's sense, system queries, the logger forwarders, the
// event wait and the atomics.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include "host/atomic_routines.h"
#include "host/kernel_logger.h"
#include "host/number_routines.h"
#include "support/module_host.h"

namespace {

// Exercises the numeric, logging, waiting and atomic helpers, mostly by direct calls with
// hand-worked results. Missing values are NaNs told apart by a kind held in their bits, so the
// tests build them and compare them through bit patterns, not through floating-point equality. The
// system queries, logger forwarders and event wait go through the fixture's kernel services, whose
// instance pointers one test replaces to see which instance is chosen. The last two tests run four
// threads against one shared word or list head and inspect the outcome only after joining them.
class NumberRoutinesTest : public ModuleHostTest {};

// The top 16 bits set the sign, the whole exponent and part of the fraction, so the result is a
// NaN whatever the kind; the kind goes into bits 40 to 47. Kind 0xD1 gives 0xFFFFD10000000000. The
// copy through memcpy keeps these bits exactly.
double missing_of_kind(int kind) {
  const uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(kind) << 40);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// A NaN is unequal even to itself, so a missing result can be checked against an expected one only
// by its bits.
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// A third argument of -1 selects comparison as doubles. The record checks below use the others: 0
// compares 32-bit integers, a positive number compares that many characters, and the last argument
// is the field's byte offset.
int32_t compare_doubles(double a, double b) { return compare_key_field(&a, &b, -1, 0); }

TEST_F(NumberRoutinesTest, KeyFieldsOrderMissingValuesBeforeNumbersByRank) {
  const double d2 = missing_of_kind(0xD2), d1 = missing_of_kind(0xD1), be = missing_of_kind(0xBE),
               a5 = missing_of_kind(0xA5), c1 = missing_of_kind(0xC1);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(compare_doubles(d2, d1), -1);
  EXPECT_EQ(compare_doubles(d1, be), -1);
  EXPECT_EQ(compare_doubles(be, a5), -1);
  EXPECT_EQ(compare_doubles(a5, inf), -1);  // an infinity ranks last among missing values
  EXPECT_EQ(compare_doubles(inf, -1e300), -1);
  EXPECT_EQ(compare_doubles(d1, -1e300), -1);
  EXPECT_EQ(compare_doubles(-1e300, d1), 1);
  EXPECT_EQ(compare_doubles(d1, d1), 0);
  EXPECT_EQ(compare_doubles(c1, d1), 1);  // kind 0xC1 compares as a number
  EXPECT_EQ(compare_doubles(2, 3), -1);

  struct Record {
    int32_t id;
    char name[4];
  };
  // The names start at offset 4, after the id. Two characters compare "ab" with "ab" and give 0;
  // four reach 'x' against 'c' and give 1 with b first.
  const Record a{5, {'a', 'b', 'c', 'd'}}, b{7, {'a', 'b', 'x', 'd'}};
  EXPECT_EQ(compare_key_field(&a, &b, 0, 0), -1);
  EXPECT_EQ(compare_key_field(&a, &b, 2, 4), 0);
  EXPECT_EQ(compare_key_field(&b, &a, 4, 4), 1);
}

TEST_F(NumberRoutinesTest, MissingScans) {
  const double values[] = {1, missing_of_kind(0xD1), 3};
  EXPECT_EQ(any_missing(values, 3), 1);
  EXPECT_EQ(any_missing(values, 1), 0);
  EXPECT_EQ(any_missing(values, 0), 0);
  // A missing value (of any kind, an infinity included) is found at every
  // position of a long row, blocks and the last partial block alike; values
  // that only look large or small are not missing.
  const double not_missing[] = {0.0, -0.0, 1.7976931348623157e308, -1.7976931348623157e308, 4.9e-324, -2.5};
  const double missing[] = {missing_of_kind(0xD1), missing_of_kind(0xD2), missing_of_kind(0xC1),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::quiet_NaN()};
  // 37 is prime, so a scan in blocks of any width from 2 to 36 is left with a partial block at the
  // end.
  constexpr int kLength = 37;
  for (const double m : missing) {
    for (int at = 0; at < kLength; ++at) {
      double row[kLength];
      for (int i = 0; i < kLength; ++i) row[i] = not_missing[i % std::size(not_missing)];
      EXPECT_EQ(any_missing(row, kLength), 0);
      row[at] = m;
      EXPECT_EQ(any_missing(row, kLength), 1) << "missing at " << at;
      // The row now ends just before the missing value, so a scan that read one item past its
      // count would fail here. With at equal to 0 the row is empty.
      EXPECT_EQ(any_missing(row, at), 0) << "row ending before " << at;
    }
  }
  // This scan takes raw 64-bit patterns. With a count of 1 the matching item lies just past the
  // end and must not be seen.
  const uint64_t items[] = {1, kMissingD2Bits};
  EXPECT_TRUE(any_missing_pattern(items, 2));
  EXPECT_FALSE(any_missing_pattern(items, 1));
}

TEST_F(NumberRoutinesTest, PowerChecked) {
  struct Case {
    double x, y, expected;
    int32_t status;
  };
  const double missing = missing_of_kind(0xD1);
  // Status 1 marks overflow, 2 a negative base with an exponent that is not an integer, and 3 a
  // zero base with an exponent of zero or less; each comes with a missing result. Underflow is no
  // failure: 0.5 to the power 2000 gives 0 with status 0.
  for (Case c : {Case{-8, 1.0 / 3, missing, 2}, Case{-2, 3, -8, 0}, Case{0, -1, missing, 3}, Case{0, 0, missing, 3},
                 Case{0, 2, 0, 0}, Case{2, 2000, missing, 1}, Case{0.5, 2000, 0, 0}, Case{10, -2, 0.01, 0},
                 Case{-1, 1e300, missing, 2} /* beyond the integer range: not an integer */,
                 Case{-1, 7, -1, 0}, Case{3, 1, 3, 0}, Case{3, 0, 1, 0},
                 Case{2, 0.5, std::sqrt(2.0), 0}, Case{1.5, 1e200, missing, 1}, Case{0.5, 1e200, 0, 0},
                 Case{-3, 101, -std::pow(3.0, 101), 0}}) {
    int32_t status = -1;
    const double r = power_checked(c.x, c.y, &status);
    EXPECT_EQ(status, c.status) << c.x << "^" << c.y;
    if (std::isnan(c.expected)) {
      EXPECT_EQ(bits_of(r), kMissingD1Bits) << c.x << "^" << c.y;
    } else {
      // The tolerance is relative, so it shrinks to nothing when 0 is expected and the result must
      // then be exactly zero.
      EXPECT_NEAR(r, c.expected, 1e-14 * std::fabs(c.expected)) << c.x << "^" << c.y;
    }
  }
}

TEST_F(NumberRoutinesTest, ExponentArithmeticIsExactForZerosAndSubnormals) {
  EXPECT_EQ(scale_by_power_of_two(1.5, 3), 12.0);
  EXPECT_EQ(scale_by_power_of_two(1.5, -1100), 0.0);
  // Negative and positive zero compare equal, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(scale_by_power_of_two(-0.0, 5)));
  EXPECT_EQ(scale_by_power_of_two(-0.0, 5), 0.0);
  const double tiny = std::numeric_limits<double>::denorm_min();
  // The smallest subnormal is 2^-1074. The factor 2^1074 is itself beyond the range of a double,
  // so a single multiplication by it would give infinity instead of 1.
  EXPECT_EQ(scale_by_power_of_two(tiny, 1074), 1.0);
  EXPECT_TRUE(std::isinf(scale_by_power_of_two(1.0, 2000)));

  int32_t e = -1;
  // The fraction lies in [0.5, 1): 12 is 0.75 * 2^4. The smallest subnormal likewise splits into
  // 0.5 * 2^-1073, though its own exponent field is zero.
  EXPECT_EQ(split_binary_exponent(12, &e), 0.75);
  EXPECT_EQ(e, 4);
  EXPECT_EQ(split_binary_exponent(0.0, &e), 0.0);
  EXPECT_EQ(e, 0);
  EXPECT_TRUE(std::signbit(split_binary_exponent(-0.0, &e)));
  EXPECT_EQ(e, 0);
  EXPECT_EQ(split_binary_exponent(tiny, &e), 0.5);
  EXPECT_EQ(e, -1073);
  EXPECT_EQ(min_int(-3, 2), -3);
  EXPECT_EQ(max_int(-3, 2), 2);
}

TEST_F(NumberRoutinesTest, SystemQueriesGoThroughTheKernelServices) {
  const double before = clock_seconds();
  EXPECT_GT(before, 1e9);  // seconds of the host's clock
  EXPECT_GE(clock_seconds(), before);
  EXPECT_GE(system_info_count(), 1);
  int64_t block[25] = {};
  system_info_block(block);
  EXPECT_GE(block[0], 1);
  int64_t reading[45] = {};
  clock_reading(reading);
  // The entry at index 43 holds an address stored as an integer, which must be valid even when
  // there is nothing to report.
  const auto* processor = reinterpret_cast<const uint32_t*>(reading[43]);
  ASSERT_NE(processor, nullptr);
  EXPECT_EQ(processor[0], 0u);  // no processor information offered
}

TEST_F(NumberRoutinesTest, LoggerForwardersWriteThroughTheKernelLogger) {
  HostLogger* logger = host_.kernel_services()->logger;
  ASSERT_NE(logger, nullptr);
  // Level 4 appears as ERROR in the line. The precision 3 belongs to the UTF-16 argument and cuts
  // "abcdef" to "abc".
  EXPECT_EQ(logger_printf(logger, 4, "%hs failed for %.*S", 0, "lookup", 3, u"abcdef"), 0);
  EXPECT_EQ(log_.back(), "ERROR: lookup failed for abc");
  logger_report_status(logger, 4, kStatusNoKernelInstance);
  EXPECT_NE(log_.back().find("No kernel instance"), std::string::npos);
  char16_t buffer[24];
  int64_t written = 0;
  logger_format(logger, reinterpret_cast<int64_t>("%lli"), 0, reinterpret_cast<int64_t>(buffer), 24,
                reinterpret_cast<int64_t>(&written), -1234567890123LL);
  // One sign and 13 digits make 14; the terminator is written but not counted.
  EXPECT_EQ(written, 14);
  EXPECT_EQ(std::u16string(buffer), u"-1234567890123");
}

// A kernel instance whose wait records its arguments.
struct FakeInstance {
  KernelInstance instance{};
  // The wait is a plain function, so what it saw is kept in statics shared by all the fakes. Each
  // call overwrites them, and the checks must follow the call they belong to.
  static inline int64_t seen_count;
  static inline int32_t seen_timeout;
  static inline int8_t seen_flag;
  static inline KernelInstance* seen_instance;
  static HostStatus wait(KernelInstance* self, int64_t count, HostEvent**, int32_t* index, int8_t flag,
                         int32_t timeout) {
    seen_instance = self;
    seen_count = count;
    seen_flag = flag;
    seen_timeout = timeout;
    *index = 1;
    return 0;
  }
  FakeInstance() { instance.wait = &wait; }
};

TEST_F(NumberRoutinesTest, WaitForEventsUsesTheGivenCurrentOrDefaultInstance) {
  KernelServices* ks = host_.kernel_services();
  ks->current_instance = nullptr;
  ks->default_instance = nullptr;
  int32_t index = -1;
  EXPECT_EQ(wait_for_events(nullptr, 2, nullptr, &index, 1, -1), kStatusNoKernelInstance);

  // Static, because the lambda installed below as current_instance captures nothing and still has
  // to reach one of them.
  static FakeInstance given, current, fallback;
  EXPECT_EQ(wait_for_events(&given.instance, 2, nullptr, &index, 7, -1), 0);
  EXPECT_EQ(FakeInstance::seen_instance, &given.instance);
  EXPECT_EQ(FakeInstance::seen_count, 2);
  EXPECT_EQ(FakeInstance::seen_flag, 7);
  EXPECT_EQ(FakeInstance::seen_timeout, -1);
  EXPECT_EQ(index, 1);

  ks->default_instance = &fallback.instance;
  // The kernel services' own address, passed as the instance, counts as no instance given. With no
  // current_instance routine set, the default is used.
  wait_for_events(reinterpret_cast<KernelInstance*>(ks), 1, nullptr, &index, 0, 5);
  EXPECT_EQ(FakeInstance::seen_instance, &fallback.instance);
  // The default is still set, so this shows that the current instance comes before it.
  ks->current_instance = [](KernelServices*) { return &current.instance; };
  wait_for_events(nullptr, 1, nullptr, &index, 0, 5);
  EXPECT_EQ(FakeInstance::seen_instance, &current.instance);
}

TEST_F(NumberRoutinesTest, AtomicsUnderContention) {
  int64_t counter = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&counter] {
      // An update lost between threads would leave the sum below 4 * 10000.
      for (int i = 0; i < 10000; ++i) atomic_add(&counter, 1);
    });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(counter, 40000);
  // The value returned is the one after the addition.
  EXPECT_EQ(atomic_add(&counter, 5), 40005);
  int64_t word = 0b1100;
  atomic_and(&word, 0b0100);
  atomic_or(&word, 0b0001);
  EXPECT_EQ(word, 0b0101);
  // The first swap finds 0b0101 and stores 9; the second expects the old value, finds 9, answers 0
  // and changes nothing.
  EXPECT_EQ(compare_and_swap(&word, 0b0101, 9), 1);
  EXPECT_EQ(compare_and_swap(&word, 0b0101, 3), 0);
  EXPECT_EQ(word, 9);
}

TEST_F(NumberRoutinesTest, LockFreeStackKeepsEveryItemUnderContention) {
  struct Item {
    int64_t value;
    Item* link;
  };
  void* head = nullptr;
  EXPECT_EQ(lockfree_pop(&head, offsetof(Item, link)), nullptr);
  EXPECT_EQ(head, nullptr);
  // Sized once before the threads start: the stack links the items in place, so their addresses
  // must not change while any is on it.
  std::vector<Item> items(4000);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      // Each worker takes every fourth index, so no item is first pushed by two threads.
      for (int i = w; i < 4000; i += 4) {
        items[static_cast<size_t>(i)].value = i;
        lockfree_push(&head, &items[static_cast<size_t>(i)], offsetof(Item, link));
        // Popping and pushing back may move another worker's item, and it brings head back to an
        // address it held before with a different link behind it. A swap that compared the address
        // alone could then lose items.
        if (i % 3 == 0) {
          void* taken = lockfree_pop(&head, offsetof(Item, link));
          if (taken != nullptr) lockfree_push(&head, taken, offsetof(Item, link));
        }
      }
    });
  for (std::thread& t : workers) t.join();
  std::vector<bool> seen(4000, false);
  while (void* item = lockfree_pop(&head, offsetof(Item, link))) seen[static_cast<size_t>(static_cast<Item*>(item)->value)] = true;
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_TRUE(seen[i]) << i;
}

}  // namespace
