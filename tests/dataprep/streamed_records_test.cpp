// Records made where StreamedRecords places them, and streamed into a block
// a stretch of whole lines at a time, leave the block as plain copies one
// after another would: for records shorter and longer than a line, of whole
// lines and not, for a last stretch left partly filled, for records too
// long for a stretch, and for a block that does not start on a line (made
// in the block with plain stores). A place made again before it is kept
// keeps only its last record. Nothing is written past the records.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "dataprep/streamed_records.h"

namespace {

constexpr size_t kLine = 64;
constexpr unsigned char kUntouched = 0xA5;

// The k-th record of `doubles` values: value j is k * 1000 + j.
std::vector<double> record_values(int32_t k, int32_t doubles) {
  std::vector<double> values(static_cast<size_t>(doubles));
  for (int32_t j = 0; j < doubles; ++j) values[static_cast<size_t>(j)] = k * 1000.0 + j;
  return values;
}

struct Case {
  int32_t doubles;  // values a record
  int32_t count;    // records
  size_t shift;     // bytes from a line's start to the block's
};

TEST(StreamedRecordsTest, BlockHoldsTheRecordsInOrderAndNothingAfter) {
  const Case cases[] = {
      {23, 1, 0},    {23, 7, 0},   {23, 8, 0},    {23, 1000, 0}, {1, 700, 0},  {8, 257, 0},
      {9, 300, 0},   {40, 100, 0}, {256, 3, 0},   {300, 9, 0},   {23, 1000, 8}, {23, 1000, 16},
      {5, 77, 40},   {1000, 5, 0},  {512, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.doubles << " values x " << c.count << " records, block at line + " << c.shift);
    const size_t record_bytes = sizeof(double) * static_cast<size_t>(c.doubles);
    const size_t bytes = record_bytes * static_cast<size_t>(c.count);
    std::vector<unsigned char> memory(bytes + 3 * kLine, kUntouched);
    const auto base = reinterpret_cast<uintptr_t>(memory.data());
    unsigned char* block = memory.data() + ((kLine - base % kLine) % kLine) + c.shift;
    std::vector<unsigned char> expected;
    {
      StreamedRecords records(block, static_cast<int32_t>(record_bytes));
      for (int32_t k = 0; k < c.count; ++k) {
        // Every third record's place is first made with a record not kept.
        if (k % 3 == 0) std::memcpy(records.next_place(), record_values(-1, c.doubles).data(), record_bytes);
        const std::vector<double> values = record_values(k, c.doubles);
        std::memcpy(records.next_place(), values.data(), record_bytes);
        records.append_made();
        const auto* first = reinterpret_cast<const unsigned char*>(values.data());
        expected.insert(expected.end(), first, first + record_bytes);
      }
      records.finish();
    }
    ASSERT_EQ(expected.size(), bytes);
    EXPECT_EQ(std::memcmp(block, expected.data(), bytes), 0);
    for (unsigned char* p = memory.data(); p < block; ++p) ASSERT_EQ(*p, kUntouched) << "before the block";
    for (unsigned char* p = block + bytes; p < memory.data() + memory.size(); ++p)
      ASSERT_EQ(*p, kUntouched) << "after the records";
  }
}

}  // namespace
