// Records written a block at a time into a utility file and read back a
// block at a time: every record comes back whole and in order, whether it is
// copied out or used where the reader holds it, across block boundaries, for
// records larger than a block, and when the pool has no block to give.
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "host/host_entries.h"
#include "memory/pool_registry.h"
#include "support/module_host.h"

namespace {

// The k-th record of `doubles` values: value j is k * 1000 + j.
std::vector<double> record_values(int32_t k, int32_t doubles) {
  std::vector<double> values(static_cast<size_t>(doubles));
  for (int32_t j = 0; j < doubles; ++j) values[static_cast<size_t>(j)] = k * 1000.0 + j;
  return values;
}

class GroupFileBlocksTest : public ModuleHostTest {
 protected:
  // Runs `body` in a step with a fresh pool and an open utility file.
  template <class Body>
  void with_file(Body body) {
    const int32_t code = run_step([&] {
      HostPool* pool = host_create_pool(0, 1024, kPoolKindPass);
      ASSERT_NE(pool, nullptr);
      UtilityFileDescriptor descriptor = make_utility_descriptor();
      UtilityHandle file = nullptr;
      ASSERT_GE(host_utility_open(&file, &descriptor), 0);
      body(pool, file);
      EXPECT_GE(host_utility_close(file), 0);
      host_destroy_pool(pool);
    });
    EXPECT_EQ(code, 0);
  }

  // Appends records `first` to `first` + `count` - 1 where the file stands.
  static void write_records(HostPool* pool, UtilityHandle file, int32_t count, int32_t doubles, int32_t first = 0) {
    GroupFileWriter writer(pool, file, group_file_position(file));
    for (int32_t k = first; k < first + count; ++k) {
      const std::vector<double> values = record_values(k, doubles);
      writer.write(values.data(), 8 * static_cast<int64_t>(doubles));
    }
    writer.finish();
  }
};

struct BlockCase {
  const char* name;
  int32_t count;
  int32_t doubles;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class RecordRoundTrip : public GroupFileBlocksTest, public ::testing::WithParamInterface<BlockCase> {};

// Records read in place where the reader holds them, or copied out where
// it has no block for them, equal what was written; a record in place lies
// on an 8-byte boundary.
TEST_P(RecordRoundTrip, EveryRecordComesBackWholeAndInOrder) {
  const BlockCase c = GetParam();
  const int64_t bytes = 8 * static_cast<int64_t>(c.doubles);
  with_file([&](HostPool* pool, UtilityHandle file) {
    write_records(pool, file, c.count, c.doubles);
    rewind_group_file(file);
    GroupFileReader reader(pool, file, c.count * bytes);
    std::vector<double> copied(static_cast<size_t>(c.doubles));
    for (int32_t k = 0; k < c.count; ++k) {
      const double* record = static_cast<const double*>(reader.next_in_place(bytes));
      if (record == nullptr) {
        reader.read(copied.data(), bytes);
        record = copied.data();
      } else {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 8, 0u);
      }
      ASSERT_EQ(std::vector<double>(record, record + c.doubles), record_values(k, c.doubles)) << "record " << k;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRoundTrip,
    ::testing::Values(BlockCase{"ThreeSmallRecords", 3, 13},               // a block no larger than the file
                      BlockCase{"RecordsAcrossManyBlocks", 20000, 13},      // 2 MB: records straddle block ends
                      BlockCase{"RecordsLargerThanABlock", 3, 40000}),      // each record passes the block
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// A writer that starts where an earlier one ended, in the middle of a
// block's worth of the file, hands on its first block early so that the
// later ones line up with the file's blocks: the records still follow the
// earlier ones without a gap or an overlap.
TEST_F(GroupFileBlocksTest, AWriterAppendingMidFileContinuesTheRecords) {
  constexpr int32_t kFirst = 7;
  constexpr int32_t kCount = 20000;
  constexpr int32_t kDoubles = 13;
  with_file([&](HostPool* pool, UtilityHandle file) {
    write_records(pool, file, kFirst, kDoubles);
    write_records(pool, file, kCount, kDoubles, kFirst);
    EXPECT_EQ(group_file_position(file), (kFirst + kCount) * 8.0 * kDoubles);
    rewind_group_file(file);
    GroupFileReader reader(pool, file, (kFirst + kCount) * 8 * int64_t{kDoubles});
    std::vector<double> record(kDoubles);
    for (int32_t k = 0; k < kFirst + kCount; ++k) {
      reader.read(record.data(), 8 * kDoubles);
      ASSERT_EQ(record, record_values(k, kDoubles)) << "record " << k;
    }
  });
}

// A pool that has no block to give: the writer hands each record to the
// file itself, and the reader reads each one straight into the caller's
// memory; nothing is lost.
TEST_F(GroupFileBlocksTest, WithoutABlockEveryRecordStillGoesThroughTheFile) {
  constexpr int32_t kCount = 500;
  constexpr int32_t kDoubles = 13;
  with_file([&](HostPool* pool, UtilityHandle file) {
    host_.pools().set_refusing(pool, true);
    write_records(pool, file, kCount, kDoubles);
    rewind_group_file(file);
    GroupFileReader reader(pool, file, kCount * 8 * int64_t{kDoubles});
    std::vector<double> record(kDoubles);
    for (int32_t k = 0; k < kCount; ++k) {
      ASSERT_EQ(reader.next_in_place(8 * kDoubles), nullptr);
      reader.read(record.data(), 8 * kDoubles);
      ASSERT_EQ(record, record_values(k, kDoubles)) << "record " << k;
    }
    host_.pools().set_refusing(pool, false);
  });
}

// A writer that is never written to takes no memory from its pool, and
// one that is written to gives its block back when it ends.
TEST_F(GroupFileBlocksTest, AWriterHoldsABlockOnlyWhileItHasRecords) {
  with_file([&](HostPool* pool, UtilityHandle file) {
    const int64_t before = host_.pools().block_count(pool);
    {
      GroupFileWriter unused(pool, file, group_file_position(file));
      EXPECT_EQ(host_.pools().block_count(pool), before);
    }
    {
      GroupFileWriter used(pool, file, group_file_position(file));
      const double value = 1.5;
      used.write(&value, sizeof value);
      EXPECT_EQ(host_.pools().block_count(pool), before + 1);
      used.finish();
    }
    EXPECT_EQ(host_.pools().block_count(pool), before);
  });
}

}  // namespace
