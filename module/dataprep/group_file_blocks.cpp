#include "dataprep/group_file_blocks.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dataprep/group_files.h"
#include "host/pools.h"
#include "host_pool.h"

namespace {

// Bytes of one block at most: large enough that the host calls cost nothing
// beside the copying, small enough to sit in the cache. A block comes back
// zero-filled from its pool, and each of its pages met for the first time
// costs more than the bytes copied into it: a reader's block is no larger
// than the bytes it reads, and a writer takes its block only with its first
// record (some writers of a pass never write one).
constexpr int64_t kBlockBytes = 128 << 10;

// The bytes a writer's block takes before it is handed on, so that the
// file receives whole blocks that start and end on multiples of the block
// size: the system keeps the file's bytes in larger pieces then, which it
// writes, reads and frees faster. A record may be split between two blocks.
int64_t bytes_to_boundary(int64_t file_offset) { return kBlockBytes - file_offset % kBlockBytes; }

char* take_block(HostPool* pool, int64_t bytes) {
  return static_cast<char*>(pool_alloc(pool, static_cast<int32_t>(bytes), kPoolMayFail));
}

}  // namespace

GroupFileWriter::GroupFileWriter(HostPool* pool, UtilityHandle file, double position)
    : pool_(pool),
      file_(file),
      block_(nullptr),
      handed_to_(static_cast<int64_t>(position)),
      fill_to_(bytes_to_boundary(handed_to_)),
      position_(position) {}

GroupFileWriter::~GroupFileWriter() {
  if (block_ != nullptr) pool_free(pool_, block_);
}

void GroupFileWriter::write(const void* record, int64_t bytes) {
  position_ += static_cast<double>(bytes);
  if (block_ == nullptr && !block_refused_) {
    block_ = take_block(pool_, kBlockBytes);
    block_refused_ = block_ == nullptr;
  }
  if (block_ == nullptr) {
    write_group_file(file_, record, bytes);
    handed_to_ += bytes;
    return;
  }
  const auto* from = static_cast<const char*>(record);
  while (bytes > 0) {
    const int64_t part = std::min(bytes, fill_to_ - held_);
    std::memcpy(block_ + held_, from, static_cast<size_t>(part));
    held_ += part;
    from += part;
    bytes -= part;
    if (held_ == fill_to_) finish();
  }
}

void GroupFileWriter::finish() {
  if (held_ == 0) return;
  const int64_t held = held_;
  held_ = 0;
  handed_to_ += held;
  fill_to_ = bytes_to_boundary(handed_to_);
  write_group_file(file_, block_, held);
}

GroupFileReader::GroupFileReader(HostPool* pool, UtilityHandle file, int64_t bytes)
    : pool_(pool),
      file_(file),
      block_bytes_(std::min(kBlockBytes, bytes)),
      block_(block_bytes_ > 0 ? take_block(pool, block_bytes_) : nullptr),
      left_in_file_(bytes) {}

GroupFileReader::~GroupFileReader() {
  if (block_ != nullptr) pool_free(pool_, block_);
}

bool GroupFileReader::fill(int64_t bytes) {
  if (held_ - next_ >= bytes) return true;
  if (block_ == nullptr || bytes > block_bytes_) return false;
  const int64_t kept = held_ - next_;
  if (kept > 0) std::memmove(block_, block_ + next_, static_cast<size_t>(kept));
  const int64_t more = std::min(block_bytes_ - kept, left_in_file_);
  assert(kept + more >= bytes);
  read_group_file(file_, block_ + kept, more);
  left_in_file_ -= more;
  held_ = kept + more;
  next_ = 0;
  return true;
}

void GroupFileReader::read(void* record, int64_t bytes) {
  if (!fill(bytes)) {
    const int64_t kept = held_ - next_;
    if (kept > 0) std::memcpy(record, block_ + next_, static_cast<size_t>(kept));
    read_group_file(file_, static_cast<char*>(record) + kept, bytes - kept);
    left_in_file_ -= bytes - kept;
    held_ = next_ = 0;
    return;
  }
  std::memcpy(record, block_ + next_, static_cast<size_t>(bytes));
  next_ += bytes;
}

void* GroupFileReader::next_in_place(int64_t bytes) {
  if (!fill(bytes)) return nullptr;
  void* record = block_ + next_;
  next_ += bytes;
  return record;
}
