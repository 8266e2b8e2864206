// Columns and blocks in large mappings: a column in a block shared with
// others moves out of it before it grows, discarded memory reads as zeros
// while the rest of its block keeps its values, and blocks lent out again
// and again stay as few as were lent at one time, and a block takes no
// more address space than its room.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "memory/hand_back_pace.h"
#include "memory/free_large_pages.h"
#include "memory/large_array.h"
#include "memory/page_recipient.h"
#include "data/number_column.h"
#include "memory/reused_blocks.h"
#include "memory/stream_memory.h"
#include "support/scratch_folder.h"

namespace {

// The process's address space in kilobytes (VmSize), read without taking
// heap memory, which could itself map more.
long address_space_kilobytes() {
  char status[8192] = {};
  const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (file < 0) return -1;
  const ssize_t length = ::read(file, status, sizeof(status) - 1);
  ::close(file);
  const char* line = length > 0 ? std::strstr(status, "VmSize:") : nullptr;
  return line != nullptr ? std::strtol(line + 7, nullptr, 10) : -1;
}

// A block on large pages is mapped with a large page more to align it;
// what lies outside its room goes back at once, so that the blocks an
// address-space limit budgets by their room fit within it.
TEST(LargeBlocks, BlocksTakeNoMoreAddressSpaceThanTheirRoom) {
  for (size_t bytes : {size_t{600} << 10, size_t{4} << 20, (size_t{9} << 20) + 12345}) {
    const long before = address_space_kilobytes();
    ASSERT_GT(before, 0);
    rt::LargeBlock block(bytes);
    const long taken = address_space_kilobytes() - before;
    EXPECT_EQ(taken, static_cast<long>(block.room() >> 10)) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % (size_t{2} << 20), 0u) << bytes;
    static_cast<char*>(block.data())[block.room() - 1] = 1;
  }
}

TEST(LargeBlocks, SharedColumnMovesOutBeforeItGrows) {
  auto block = std::make_shared<rt::LargeArray<double>>(6);
  for (size_t i = 0; i < 6; ++i) (*block)[i] = static_cast<double>(i);
  rt::NumberColumn first = rt::NumberColumn::in_shared_block(block, 0, 3);
  rt::NumberColumn second = rt::NumberColumn::in_shared_block(block, 3, 3);
  block.reset();  // the columns keep it alive
  first.push_back(9);
  second.resize(5);
  EXPECT_EQ(first, (std::vector<double>{0, 1, 2, 9}));
  EXPECT_EQ(second, (std::vector<double>{3, 4, 5, 0, 0}));
  EXPECT_THROW(rt::NumberColumn::in_shared_block(std::make_shared<rt::LargeArray<double>>(2), 1, 2), std::bad_alloc);
}

TEST(LargeBlocks, DiscardZeroesWholePagesOnly) {
  // Sizes on both sides of the one from which blocks go on large pages.
  for (size_t count : {size_t{5000}, size_t{300000}}) {
    rt::LargeArray<double> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = 1.0;
    values.discard(100, count - 200);
    EXPECT_EQ(values[0], 1.0) << count;
    EXPECT_EQ(values[100], 1.0) << count;  // shares a page with kept values
    EXPECT_EQ(values[count / 2], 0.0) << count;
    EXPECT_EQ(values[count - 1], 1.0) << count;
  }
}

// Pages mapped on other threads while the block is in use, its length not a
// whole number of pages nor of pieces: what the caller writes meanwhile
// stays and the rest reads as zeros, whether the caller or a mapping thread
// reaches a page first. A block moved, discarded or dropped while its pages
// are being mapped ends the mapping first.
TEST(LargeBlocks, BlocksMappedInTheBackgroundKeepWhatIsWrittenMeanwhile) {
  for (int threads : {0, 1, 3, 8}) {
    const size_t count = 3000003;
    rt::LargeBlock block(count * sizeof(double));
    block.map_in_background(count * sizeof(double), threads);
    auto* values = static_cast<double*>(block.data());
    for (size_t i = 0; i < count; i += 509) values[i] = static_cast<double>(i + 1);
    rt::LargeBlock moved = std::move(block);
    values = static_cast<double*>(moved.data());
    for (size_t i = 0; i < count; ++i)
      ASSERT_EQ(values[i], i % 509 == 0 ? static_cast<double>(i + 1) : 0.0) << threads << " " << i;
    moved.map_in_background(count * sizeof(double), threads);
    moved.discard(0, count * sizeof(double));
    EXPECT_EQ(values[count / 2 / 509 * 509], 0.0) << threads;
    rt::LargeBlock dropped(count * sizeof(double));
    dropped.map_in_background(count * sizeof(double), threads);
  }
}

// Whether every small page of [from, to) of the block is resident.
bool resident(const rt::LargeBlock& block, size_t from, size_t to) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((to - from) / page);
  if (::mincore(static_cast<char*>(block.data()) + from, to - from, pages.data()) != 0) return false;
  return std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

bool none_resident(const rt::LargeBlock& block, size_t from, size_t to) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((to - from) / page);
  if (::mincore(static_cast<char*>(block.data()) + from, to - from, pages.data()) != 0) return false;
  return std::none_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// Waits up to ten seconds for the pages of [from, to) to be mapped.
bool becomes_resident(const rt::LargeBlock& block, size_t from, size_t to) {
  for (int k = 0; k < 10000 && !resident(block, from, to); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return resident(block, from, to);
}

// While a hand-back of memory is under way the helpers map each piece of
// 8 MB of the block once the share handed back, and a lead of two bands,
// covers it; when the hand-back ends they map the rest at their own speed.
TEST(LargeBlocks, BackgroundMappingKeepsToThePaceOfAHandBack) {
  constexpr size_t kMegabyte = size_t{1} << 20;
  const size_t bytes = 64 * kMegabyte;
  struct PaceEnds {
    ~PaceEnds() { rt::hand_back_pace::end(); }
  } ends;
  rt::hand_back_pace::begin(1000, 50);  // the lead: 100 observations, a tenth of the block
  rt::LargeBlock block(bytes);
  block.map_in_background(bytes, 2);
  rt::hand_back_pace::advance(100);  // a fifth of the block: its first piece
  ASSERT_TRUE(becomes_resident(block, 0, 8 * kMegabyte));
  EXPECT_TRUE(none_resident(block, 16 * kMegabyte, bytes));
  rt::hand_back_pace::end();
  EXPECT_TRUE(becomes_resident(block, 0, bytes));
}

// Pages mapped now, in any range (rounded outwards to whole pages, cut at
// the block's end), keep the values written before and read as zeros where
// none was written.
TEST(LargeBlocks, PagesMappedNowKeepTheirValues) {
  const size_t count = 1000003;
  rt::LargeArray<double> array(count);
  for (size_t i = 0; i < count; i += 1001) array[i] = static_cast<double>(i + 1);
  array.map_now(5, 300000);
  array.map_now(count - 7, 7);
  array.map_now(0, count);
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(array[i], i % 1001 == 0 ? static_cast<double>(i + 1) : 0.0) << i;
}

// Fresh pieces of stream memory are mapped by helpers in the background
// while the stream writes into them at once: what it writes stays, on any
// number of threads. Pieces given back are kept within the budget, and
// those a smaller budget lets go end while their mapping may still run.
TEST(LargeBlocks, StreamPiecesMappedInTheBackgroundKeepWhatIsWrittenMeanwhile) {
  constexpr int64_t kPiece = rt::StreamMemory::kPieceBytes;
  const auto byte_at = [](size_t piece, size_t at) { return static_cast<unsigned char>((piece * 131 + at / 4093) | 1); };
  for (int threads : {1, 2, 4, 8}) {
    rt::StreamMemory memory;
    memory.set_budget(12 * kPiece);
    std::vector<rt::LargeBlock> pieces;
    ASSERT_TRUE(memory.take_mapped_ahead(8, threads, pieces));
    ASSERT_EQ(pieces.size(), 8u);
    for (size_t k = 0; k < pieces.size(); ++k)
      for (size_t at = 0; at < static_cast<size_t>(kPiece); at += 4093) static_cast<unsigned char*>(pieces[k].data())[at] = byte_at(k, at);
    for (size_t k = 0; k < pieces.size(); ++k)
      for (size_t at = 0; at < static_cast<size_t>(kPiece); at += 4093)
        ASSERT_EQ(static_cast<unsigned char*>(pieces[k].data())[at], byte_at(k, at)) << threads << " " << k << " " << at;
    // A stream that outgrows the budget gets nothing and keeps what it had;
    // the pieces taken for it on the way are kept for the next.
    EXPECT_FALSE(memory.take_mapped_ahead(5, threads, pieces));
    EXPECT_EQ(pieces.size(), 8u);
    EXPECT_EQ(memory.kept_bytes(), 4 * kPiece);
    for (rt::LargeBlock& piece : pieces) memory.give_back(std::move(piece));
    EXPECT_EQ(memory.kept_bytes(), 12 * kPiece);
    memory.set_budget(3 * kPiece);
    EXPECT_EQ(memory.kept_bytes(), 3 * kPiece);
    pieces.clear();
    ASSERT_TRUE(memory.take_mapped_ahead(3, threads, pieces));
    EXPECT_EQ(memory.kept_bytes(), 0);
  }
}

// The memory of a block of a few megabytes that ended serves the next block
// that need not start zeroed, when it is large enough; any other block
// starts zeroed, whatever ended before it.
TEST(LargeBlocks, UnzeroedBlocksTakeTheMemoryOfTheLastBlockThatEnded) {
  const size_t bytes = size_t{3} << 20;
  void* ended = nullptr;
  {
    rt::LargeBlock block(bytes);
    std::memset(block.data(), 7, bytes);
    ended = block.data();
  }
  rt::LargeBlock larger = rt::LargeBlock::unzeroed(2 * bytes);
  EXPECT_NE(larger.data(), ended);
  EXPECT_EQ(static_cast<const char*>(larger.data())[2 * bytes - 1], 0);
  rt::LargeBlock reused = rt::LargeBlock::unzeroed(bytes - 1000);
  EXPECT_EQ(reused.data(), ended);
  EXPECT_GE(reused.room(), bytes);
  EXPECT_EQ(static_cast<const char*>(reused.data())[bytes - 1], 7);
  rt::LargeBlock zeroed(bytes);
  EXPECT_EQ(static_cast<const char*>(zeroed.data())[bytes / 2], 0);
  {
    rt::LargeBlock huge(size_t{64} << 20);
    std::memset(huge.data(), 7, size_t{64} << 20);
  }
  rt::LargeBlock after_huge = rt::LargeBlock::unzeroed(size_t{32} << 20);
  EXPECT_EQ(static_cast<const char*>(after_huge.data())[(size_t{32} << 20) - 1], 0);
}

// The kept memory let go serves no block again: the next block that need
// not start zeroed is a fresh one, and a block ending after that is kept
// and lent out as before, with what was written into it.
TEST(LargeBlocks, KeptMemoryLetGoIsNotLentAgain) {
  const size_t bytes = size_t{3} << 20;
  {
    rt::LargeBlock block(bytes);
    std::memset(block.data(), 7, bytes);
  }
  rt::LargeBlock::let_kept_go();
  {
    rt::LargeBlock fresh = rt::LargeBlock::unzeroed(bytes);
    for (size_t at = 0; at < bytes; at += 4096) ASSERT_EQ(static_cast<const char*>(fresh.data())[at], 0) << at;
    std::memset(fresh.data(), 9, bytes);
  }
  rt::LargeBlock::let_kept_go();
  rt::LargeBlock::let_kept_go();  // nothing kept: nothing to do
  rt::LargeBlock again = rt::LargeBlock::unzeroed(bytes);
  EXPECT_EQ(static_cast<const char*>(again.data())[bytes - 1], 0);
  void* ended = nullptr;
  {
    rt::LargeBlock kept(bytes);
    std::memset(kept.data(), 5, bytes);
    ended = kept.data();
  }
  rt::LargeBlock reused = rt::LargeBlock::unzeroed(bytes);
  EXPECT_EQ(reused.data(), ended);
  for (size_t at = 0; at < bytes; at += 4096) ASSERT_EQ(static_cast<const char*>(reused.data())[at], 5) << at;
}

// Large pages handed back to a recipient move there whole, into its pages
// that have no memory yet, the rest of its range rounded inwards to whole
// large pages; what it cannot take goes back to the system. The source
// reads as zeros either way, and the pages of a block in a work file stay
// with the file.
TEST(LargeBlocks, PagesHandedBackMoveIntoARecipientsPagesWithoutMemory) {
  constexpr size_t kLarge = size_t{2} << 20;
  constexpr size_t kDoubles = kLarge / sizeof(double);
  const auto value = [](size_t page, size_t i) { return static_cast<double>(page * kDoubles + i) + 0.5; };
  rt::LargeArray<double> source(4 * kDoubles);
  for (size_t i = 0; i < source.size(); ++i) source[i] = value(i / kDoubles, i % kDoubles);
  // The recipient: five large pages and a little more on each side; its
  // second page has memory already, written before the hand-back.
  rt::LargeArray<double> target(7 * kDoubles);
  target[2 * kDoubles + 5] = -1.0;
  rt::PageRecipient recipient(target.data() + kDoubles - 3, 5 * kLarge + 6 * sizeof(double));
  // Three pages from the source's second on: the recipient's first page
  // (the target's second, the range rounded inwards), then its third and
  // fourth (the second has memory).
  source.discard(kDoubles, 3 * kDoubles, &recipient);
  EXPECT_EQ(recipient.bytes_taken(), 3 * kLarge);
  for (size_t i = 0; i < kDoubles; i += 4099) {
    ASSERT_EQ(target[kDoubles + i], value(1, i)) << i;
    ASSERT_EQ(target[3 * kDoubles + i], value(2, i)) << i;
    ASSERT_EQ(target[4 * kDoubles + i], value(3, i)) << i;
    ASSERT_EQ(source[kDoubles + i], 0.0) << i;
    ASSERT_EQ(source[3 * kDoubles + i], 0.0) << i;
    ASSERT_EQ(source[i], value(0, i)) << i;
  }
  EXPECT_EQ(target[2 * kDoubles + 5], -1.0);
  // One page left in the recipient (not read yet: a read would give it
  // the system's page of zeros): the source's first goes there; the
  // recipient full, a later hand-back goes to the system.
  source.discard(0, kDoubles, &recipient);
  EXPECT_EQ(target[5 * kDoubles + 7], value(0, 7));
  EXPECT_EQ(source[7], 0.0);
  EXPECT_EQ(target[6 * kDoubles + 7], 0.0);
  rt::LargeArray<double> more(2 * kDoubles);
  more[3] = 1.0;
  more[kDoubles + 3] = 1.0;
  more.discard(0, 2 * kDoubles, &recipient);
  EXPECT_EQ(recipient.bytes_taken(), 4 * kLarge);
  EXPECT_EQ(more[3], 0.0);
  EXPECT_EQ(more[kDoubles + 3], 0.0);
  // Under a limit on the data's memory (one the system judges a move by
  // after the target's mapping has given way) nothing moves.
  {
    rt::LargeArray<double> limited(kDoubles);
    limited[3] = 1.0;
    rt::LargeArray<double> room(kDoubles);
    rt::PageRecipient open_room(room.data(), kLarge);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = rlim_t{1} << 46;
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &limit), 0);
    limited.discard(0, kDoubles, &open_room);
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &saved), 0);
    EXPECT_EQ(open_room.bytes_taken(), 0u);
    EXPECT_EQ(limited[3], 0.0);
  }
  // A move the system refuses (here a source no longer mapped) leaves the
  // recipient's memory usable, and the recipient takes nothing more.
  {
    rt::LargeArray<double> whole(2 * kDoubles);
    rt::PageRecipient refusing(whole.data(), 2 * kLarge);
    char* const reserved =
        static_cast<char*>(mmap(nullptr, 2 * kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(reserved, MAP_FAILED);
    char* const gone = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(reserved) + kLarge - 1) / kLarge * kLarge);
    ASSERT_EQ(munmap(reserved, 2 * kLarge), 0);
    EXPECT_FALSE(refusing.take(gone));
    whole[5] = 3.0;
    whole[kDoubles + 5] = 4.0;
    EXPECT_EQ(whole[5], 3.0);
    EXPECT_EQ(whole[6], 0.0);
    EXPECT_EQ(whole[kDoubles + 5], 4.0);
    source[3] = 5.0;
    EXPECT_FALSE(refusing.take(source.data()));
    EXPECT_EQ(refusing.bytes_taken(), 0u);
  }
  // A block in a work file keeps its pages; they read as zeros.
  ScratchFolder folder;
  std::string error;
  rt::LargeArray<double> in_file = rt::LargeArray<double>::in_work_file(2 * kDoubles, folder.path(), &error);
  ASSERT_TRUE(in_file.in_file()) << error;
  in_file[9] = 2.0;
  rt::LargeArray<double> empty(2 * kDoubles);
  rt::PageRecipient other(empty.data(), 2 * kLarge);
  in_file.discard(0, 2 * kDoubles, &other);
  EXPECT_EQ(other.bytes_taken(), 0u);
  EXPECT_EQ(in_file[9], 0.0);
}

// The free memory in blocks of a large page or more, from the system's
// count of its free blocks by order: on small pages of 4 KB, the blocks of
// order 9 (2 MB) and 10 (4 MB) of every zone; on pages of 64 KB, those of
// order 5 on; a text without counts gives none.
TEST(LargeBlocks, FreeLargePagesAreTheFreeBlocksOfALargePageOrMore) {
  constexpr size_t kLarge = size_t{2} << 20;
  constexpr int64_t kMegabyte = int64_t{1} << 20;
  const char* counts =
      "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3\n"
      "Node 0, zone    DMA32    163    122     79     67     74     56     48     65     60     39    464\n"
      "Node 0, zone   Normal   6350   3520   2457   5334    525    427    241    133    136     73     47\n";
  EXPECT_EQ(rt::free_large_page_bytes(counts, 4096, kLarge),
            (1 + 39 + 73) * 2 * kMegabyte + (3 + 464 + 47) * 4 * kMegabyte);
  int64_t on_64k_pages = 0;
  const int64_t orders[3][11] = {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3},
                                 {163, 122, 79, 67, 74, 56, 48, 65, 60, 39, 464},
                                 {6350, 3520, 2457, 5334, 525, 427, 241, 133, 136, 73, 47}};
  for (const auto& zone : orders)
    for (int k = 5; k < 11; ++k) on_64k_pages += zone[k] * (int64_t{65536} << k);
  EXPECT_EQ(rt::free_large_page_bytes(counts, 65536, kLarge), on_64k_pages);
  EXPECT_EQ(rt::free_large_page_bytes("", 4096, kLarge), 0);
  EXPECT_EQ(rt::free_large_page_bytes("Node 0, zone Normal\n", 4096, kLarge), 0);
}

// Stretches of a long file take blocks of nearly the same size, a few at a
// time: whatever their sizes (heap, cut from a run of large pages, or a
// large block of their own), the same few blocks serve them all, each at
// least as large as asked and apart from the others.
TEST(LargeBlocks, ReusedBlocksStayAsFewAsWereLentAtOneTime) {
  for (size_t base : {size_t{1000}, size_t{60000}, size_t{400000}}) {
    rt::ReusedBlocks<double> blocks;
    std::set<const double*> seen;
    for (size_t round = 0; round < 100; ++round) {
      std::vector<rt::ReusedBlocks<double>::Block> lent;
      std::vector<size_t> counts;
      for (size_t k = 0; k < 3; ++k) {
        counts.push_back(base + (round * 7 + k * 13) % (base / 10));
        lent.push_back(blocks.take(counts[k]));
        ASSERT_GE(lent[k].capacity(), counts[k]);
        std::fill(lent[k].data(), lent[k].data() + counts[k], static_cast<double>(k));
        seen.insert(lent[k].data());
      }
      for (size_t k = 0; k < 3; ++k) {
        ASSERT_EQ(lent[k].data()[0], static_cast<double>(k)) << base;
        ASSERT_EQ(lent[k].data()[counts[k] - 1], static_cast<double>(k)) << base;
      }
    }
    EXPECT_LE(seen.size(), 6u) << base;
  }
}

}  // namespace
