// Utility files and paged files through the module's entries: positions as
// doubles, reads beyond the data, resets, pages, and removal at step end.
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host_entries.h"
#include "host/pools.h"
#include "memory/paged_files.h"
#include "host/service_status.h"
#include "support/file_size_limit.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"
#include "memory/utility_files.h"

namespace {

class UtilityFileTest : public ModuleHostTest {
 protected:
  double position(UtilityHandle file) {
    double p = -1;
    EXPECT_EQ(host_utility_position(file, &p), 0);
    return p;
  }
};

TEST_F(UtilityFileTest, RecordsRoundTripAndSeekPastTheEndLeavesAZeroGap) {
  run_step([&] {
    UtilityHandle file = nullptr;
    ASSERT_EQ(host_utility_open(&file, nullptr), 0);
    const double records[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    ASSERT_EQ(host_utility_write(file, records, sizeof records), 0);
    EXPECT_EQ(position(file), 48.0);

    double record[2];
    ASSERT_EQ(host_utility_seek(file, 16.0), 0);
    ASSERT_EQ(host_utility_read(file, record, sizeof record), 0);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(position(file), 32.0);
    ASSERT_EQ(host_utility_seek(file, 0.0), 0);
    ASSERT_EQ(host_utility_read(file, record, sizeof record), 0);
    EXPECT_EQ(record[1], 2);

    ASSERT_EQ(host_utility_seek(file, 100.0), 0);
    const double tail = 7;
    ASSERT_EQ(host_utility_write(file, &tail, sizeof tail), 0);
    EXPECT_EQ(position(file), 108.0);
    unsigned char gap[52];
    std::memset(gap, 0xAB, sizeof gap);
    ASSERT_EQ(host_utility_seek(file, 48.0), 0);
    ASSERT_EQ(host_utility_read(file, gap, sizeof gap), 0);
    for (unsigned char byte : gap) EXPECT_EQ(byte, 0);
  });
}

TEST_F(UtilityFileTest, AReadBeyondTheDataFailsWholeAndLeavesThePosition) {
  run_step([&] {
    UtilityHandle file = nullptr;
    EXPECT_GE(host_utility_open(&file, nullptr), 0);
    const char text[10] = "abcdefghi";
    EXPECT_GE(host_utility_write(file, text, 10), 0);
    EXPECT_GE(host_utility_seek(file, 4.0), 0);
    char buffer[8];
    std::memset(buffer, '*', sizeof buffer);
    EXPECT_LT(host_utility_read(file, buffer, 8), 0);
    EXPECT_EQ(position(file), 4.0);
    EXPECT_EQ(buffer[0], '*');
    // Past the end entirely.
    EXPECT_GE(host_utility_seek(file, 50.0), 0);
    EXPECT_LT(host_utility_read(file, buffer, 1), 0);
  });
  EXPECT_NE(log_.back().find("past its 10 bytes"), std::string::npos);
}

// A work file that cannot be written (a full disk, here a file-size limit)
// fails the write with a message that names the folder the work files are
// made in (TMPDIR) and the system's reason; the module's report of the
// status that follows carries no status word.
TEST_F(UtilityFileTest, AFailedWriteNamesTheFolderAndTheReason) {
  const ScratchFolder folder;
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", folder.path().c_str(), 1);
  // The stream writes to its file at once, as when its memory has run out.
  host_.utility_files().memory().set_budget(0);
  run_step([&] {
    UtilityHandle file = nullptr;
    ASSERT_EQ(host_utility_open(&file, nullptr), 0);
    const std::vector<char> bytes(1 << 20, 'x');
    HostStatus status = 0;
    {
      const FileSizeLimit full_disk(4096);
      status = host_utility_write(file, bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    EXPECT_EQ(status, rt::kStatusFileSystemFailure);
    EXPECT_EQ(host_report_status(0, status), 0);
  });
  if (saved != nullptr) setenv("TMPDIR", saved_value.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_EQ(log_.size(), 2u) << ::testing::PrintToString(log_);
  EXPECT_EQ(log_[0], "ERROR: writing a work file in the folder " + folder.path() + " failed: File too large");
  EXPECT_EQ(log_[1], "ERROR: A work file could not be read or written.");
}

TEST_F(UtilityFileTest, DiscardEmptiesTheFileForReuseAndRewindKeepsTheData) {
  run_step([&] {
    UtilityHandle file = nullptr;
    EXPECT_GE(host_utility_open(&file, nullptr), 0);
    const int64_t first = 11, second = 22;
    EXPECT_GE(host_utility_write(file, &first, 8), 0);
    ASSERT_EQ(host_utility_reset(file, kUtilityRewind), 0);
    EXPECT_EQ(position(file), 0.0);
    int64_t value = 0;
    ASSERT_EQ(host_utility_read(file, &value, 8), 0);
    EXPECT_EQ(value, 11);

    ASSERT_EQ(host_utility_reset(file, kUtilityDiscard), 0);
    EXPECT_EQ(position(file), 0.0);
    EXPECT_LT(host_utility_read(file, &value, 8), 0);
    ASSERT_EQ(host_utility_write(file, &second, 8), 0);
    EXPECT_GE(host_utility_reset(file, kUtilityRewind), 0);
    ASSERT_EQ(host_utility_read(file, &value, 8), 0);
    EXPECT_EQ(value, 22);
    EXPECT_LT(host_utility_reset(file, 3), 0);
  });
}

TEST_F(UtilityFileTest, WritesAndReadsOfEverySizeSeeEachOthersBytes) {
  // Small calls pass through the stream's blocks, large ones straight to the
  // file; mixed at random positions, every read must give what a plain
  // array of bytes written the same way holds: with the data in memory, in
  // the file, and moved from memory to the file when the memory's budget
  // of one piece runs out halfway.
  const int64_t piece = rt::StreamMemory::kPieceBytes;
  for (const int64_t budget : {int64_t{1} << 30, int64_t{0}, piece}) {
    SCOPED_TRACE(budget);
    const int64_t previous = host_.utility_files().memory().set_budget(budget);
    size_t largest = 0;
    run_step([&] {
      UtilityHandle file = nullptr;
      ASSERT_EQ(host_utility_open(&file, nullptr), 0);
      const int64_t sizes[] = {8, 1000, (64 << 10) - 8, 64 << 10, 300 << 10};
      std::vector<unsigned char> model;
      std::vector<unsigned char> bytes, got;
      uint32_t seed = 12345;
      auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
      for (int step = 0; step < 600; ++step) {
        const int64_t count = sizes[next() % 5];
        const auto end = static_cast<int64_t>(model.size());
        // Some writes start up to 64 KB past the end (the gap reads as
        // zeros), so that the data outgrow a piece.
        const int64_t at = end == 0 ? 0 : static_cast<int64_t>(next() % static_cast<uint32_t>(end + (64 << 10)));
        ASSERT_EQ(host_utility_seek(file, static_cast<double>(at)), 0);
        if (next() % 2 == 0 || at + count > end) {
          bytes.resize(static_cast<size_t>(count));
          for (unsigned char& b : bytes) b = static_cast<unsigned char>(next() >> 24);
          ASSERT_EQ(host_utility_write(file, bytes.data(), count), 0);
          if (model.size() < static_cast<size_t>(at + count)) model.resize(static_cast<size_t>(at + count));
          std::memcpy(model.data() + at, bytes.data(), bytes.size());
        } else {
          got.assign(static_cast<size_t>(count), 0);
          ASSERT_EQ(host_utility_read(file, got.data(), count), 0);
          ASSERT_EQ(0, std::memcmp(got.data(), model.data() + at, got.size())) << "step " << step;
        }
        ASSERT_EQ(position(file), static_cast<double>(at + count));
      }
      largest = model.size();
    });
    host_.utility_files().memory().set_budget(previous);
    EXPECT_GT(static_cast<int64_t>(largest), piece);
  }
}

TEST_F(UtilityFileTest, ALargePoolBlockTakesThePlaceOfTheIdlePiecesOfEmptiedFiles) {
  // A file emptied leaves its pieces of memory kept for the next file; a
  // pool block of 64 MB or more made after it lets as many bytes of them
  // go back to the system, so that the two never hold memory at once,
  // while a smaller block (a BY group's records) leaves them for the next
  // group's files. The pieces let go leave room in the budget: the next
  // file holds its data in memory again.
  const int64_t piece = rt::StreamMemory::kPieceBytes;
  const int64_t pieces = (int64_t{64} << 20) / piece + 4;
  rt::StreamMemory& memory = host_.utility_files().memory();
  const int64_t previous = memory.set_budget(pieces * piece);
  run_step([&] {
    const std::vector<char> bytes(static_cast<size_t>(pieces * piece), 'x');
    UtilityHandle file = nullptr;
    ASSERT_EQ(host_utility_open(&file, nullptr), 0);
    ASSERT_EQ(host_utility_write(file, bytes.data(), pieces * piece), 0);
    ASSERT_EQ(host_utility_reset(file, kUtilityDiscard), 0);
    ASSERT_EQ(memory.kept_bytes(), pieces * piece);

    HostPool* pool = host_create_pool(0, 1024, 0);
    ASSERT_NE(pool_alloc(pool, (int64_t{64} << 20) - 1, kPoolPlain), nullptr);
    EXPECT_EQ(memory.kept_bytes(), pieces * piece);
    ASSERT_NE(pool_alloc(pool, (int64_t{64} << 20) + 1, kPoolPlain), nullptr);
    EXPECT_EQ(memory.kept_bytes(), 3 * piece);
    host_destroy_pool(pool);

    ASSERT_EQ(host_utility_write(file, bytes.data(), pieces * piece), 0);
    EXPECT_EQ(memory.kept_bytes(), 0);
    EXPECT_TRUE(host_.utility_files().find(file)->placeable(0));
  });
  memory.set_budget(previous);
}

TEST_F(UtilityFileTest, AGrowingFileTakesPiecesOfMemoryAsItsDataNeedThem) {
  // A file takes as many pieces ahead as it holds already: a few bytes take
  // one piece, 16 MB written a little at a time four; emptied, the file
  // leaves them kept for the next, which reads back what it wrote into them.
  const int64_t piece = rt::StreamMemory::kPieceBytes;
  rt::StreamMemory& memory = host_.utility_files().memory();
  const int64_t previous = memory.set_budget(int64_t{1} << 30);
  run_step([&] {
    ASSERT_EQ(memory.kept_bytes(), 0);
    UtilityHandle file = nullptr;
    ASSERT_EQ(host_utility_open(&file, nullptr), 0);
    const std::vector<char> few(7200, 'a');
    ASSERT_EQ(host_utility_write(file, few.data(), static_cast<int64_t>(few.size())), 0);
    ASSERT_EQ(host_utility_reset(file, kUtilityDiscard), 0);
    EXPECT_EQ(memory.kept_bytes(), piece);

    const int64_t total = 16000000;
    const int64_t step = 100000;
    std::vector<char> bytes(static_cast<size_t>(step));
    for (int64_t at = 0; at < total; at += step) {
      for (int64_t k = 0; k < step; ++k) bytes[static_cast<size_t>(k)] = static_cast<char>((at + k) % 251);
      ASSERT_EQ(host_utility_write(file, bytes.data(), step), 0);
    }
    EXPECT_TRUE(host_.utility_files().find(file)->placeable(0));
    ASSERT_EQ(host_utility_seek(file, 0.0), 0);
    for (int64_t at = 0; at < total; at += step) {
      ASSERT_EQ(host_utility_read(file, bytes.data(), step), 0);
      for (int64_t k = 0; k < step; k += 997) ASSERT_EQ(bytes[static_cast<size_t>(k)], static_cast<char>((at + k) % 251)) << at + k;
    }
    ASSERT_EQ(host_utility_reset(file, kUtilityDiscard), 0);
    EXPECT_EQ(memory.kept_bytes(), 4 * piece);
  });
  memory.set_budget(previous);
}

TEST_F(UtilityFileTest, OffsetsTravelAsDoublesBeyondFourGigabytes) {
  run_step([&] {
    UtilityHandle file = nullptr;
    EXPECT_GE(host_utility_open(&file, nullptr), 0);
    const double far = 5e9;
    ASSERT_EQ(host_utility_seek(file, far), 0);
    const int64_t mark = 0x0123456789abcdef;
    ASSERT_EQ(host_utility_write(file, &mark, 8), 0);
    EXPECT_EQ(position(file), far + 8);
    int64_t back = 0;
    EXPECT_GE(host_utility_seek(file, far), 0);
    ASSERT_EQ(host_utility_read(file, &back, 8), 0);
    EXPECT_EQ(back, mark);
    // Offsets that are not whole bytes of a file are refused.
    for (double bad : {-1.0, 2.5, std::nan(""), 1e300}) EXPECT_LT(host_utility_seek(file, bad), 0) << bad;
    EXPECT_EQ(position(file), far + 8);
    EXPECT_GE(host_utility_release(file, 1), 0);
  });
}

TEST_F(UtilityFileTest, FilesGoAtStepEndAndStaleHandlesAreRefused) {
  UtilityHandle kept = nullptr;
  UtilityHandle closed = nullptr;
  run_step([&] {
    EXPECT_GE(host_utility_open(&kept, nullptr), 0);
    EXPECT_GE(host_utility_open(&closed, nullptr), 0);
    EXPECT_GE(host_utility_write(kept, "x", 1), 0);
    EXPECT_EQ(host_utility_close(closed), 0);
    EXPECT_LT(host_utility_write(closed, "x", 1), 0);
    EXPECT_EQ(host_.utility_files().open_count(), 1u);
  });
  EXPECT_EQ(host_.utility_files().open_count(), 0u);
  run_step([&] {
    EXPECT_LT(host_utility_write(kept, "x", 1), 0);
    EXPECT_LT(host_utility_close(kept), 0);
  });
}

class PagedFileTest : public ModuleHostTest {
 protected:
  // Opens a file of 4096-byte pages.
  PagedFile* open_file() {
    PagedFile* file = nullptr;
    EXPECT_EQ(host_paged_file_configure(&descriptor_, 4096, 64), 0);
    EXPECT_EQ(host_paged_file_open(&descriptor_, 4096, 1, &file), 0);
    return file;
  }
  char descriptor_[64]{};
};

TEST_F(PagedFileTest, PagesGivenBackAreReadAgainAndUnwrittenPagesCannotBeRead) {
  run_step([&] {
    int32_t sizes[5];
    ASSERT_EQ(host_paged_file_sizes(&sizes[0], &sizes[1], &sizes[2], &sizes[3], &sizes[4]), 0);
    EXPECT_GT(sizes[2], 0);
    EXPECT_GE(sizes[3], sizes[2]);

    PagedFile* file = open_file();
    ASSERT_EQ(host_paged_file_request_27(file, 0, 0, 0), 0);
    void* page = nullptr;
    // Create pages 1 and 2; write into page 2 and drop it.
    ASSERT_EQ(host_paged_file_fetch(file, 1, kPageForWrite, &page), 0);
    ASSERT_EQ(host_paged_file_release(file, 1), 0);
    ASSERT_EQ(host_paged_file_fetch(file, 2, kPageForWrite, &page), 0);
    static_cast<double*>(page)[511] = 42.0;
    ASSERT_EQ(host_paged_file_drop(file, 2), 0);

    ASSERT_EQ(host_paged_file_fetch(file, 2, 0, &page), 0);
    EXPECT_EQ(static_cast<double*>(page)[511], 42.0);
    ASSERT_EQ(host_paged_file_release(file, 2), 0);
    ASSERT_EQ(host_paged_file_fetch(file, 1, 0, &page), 0);
    EXPECT_EQ(static_cast<double*>(page)[0], 0.0);
    ASSERT_EQ(host_paged_file_release(file, 1), 0);

    EXPECT_LT(host_paged_file_fetch(file, 3, 0, &page), 0);
    EXPECT_LT(host_paged_file_fetch(file, 0, kPageForWrite, &page), 0);
    EXPECT_LT(host_paged_file_drop(file, 2), 0);
    EXPECT_EQ(host_utility_close(reinterpret_cast<UtilityHandle>(file)), 0);
    EXPECT_LT(host_paged_file_fetch(file, 1, 0, &page), 0);
  });
}

TEST_F(PagedFileTest, BadLayoutsAreRefusedAndFilesGoAtStepEnd) {
  PagedFile* file = nullptr;
  run_step([&] {
    EXPECT_LT(host_paged_file_configure(&descriptor_, 32, 64), 0);
    EXPECT_LT(host_paged_file_open(&descriptor_, 0, 1, &file), 0);
    ASSERT_EQ(host_paged_file_open(&descriptor_, -1, 1, &file), 0);
    EXPECT_EQ(host_.paged_files().open_count(), 1u);
  });
  EXPECT_EQ(host_.paged_files().open_count(), 0u);
  run_step([&] {
    void* page = nullptr;
    EXPECT_LT(host_paged_file_fetch(file, 1, kPageForWrite, &page), 0);
  });
}

}  // namespace
