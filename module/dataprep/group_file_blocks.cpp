#include "dataprep/group_file_blocks.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "dataprep/group_files.h"
#include "host/pools.h"
#include "host_pool.h"

namespace {

// Bytes of one block: large enough that the host calls cost nothing beside
// the copying, small enough to sit in the cache.
constexpr int32_t kBlockBytes = 256 << 10;

char* take_block(HostPool* pool) { return static_cast<char*>(pool_alloc(pool, kBlockBytes, kPoolMayFail)); }

}  // namespace

GroupFileWriter::GroupFileWriter(HostPool* pool, UtilityHandle file, double position)
    : pool_(pool), file_(file), block_(take_block(pool)), position_(position) {}

GroupFileWriter::~GroupFileWriter() {
  if (file_ != nullptr && block_ != nullptr) pool_free(pool_, block_);
}

void GroupFileWriter::write(const void* record, int64_t bytes) {
  position_ += static_cast<double>(bytes);
  if (file_ == nullptr) {
    std::memcpy(block_ + held_, record, static_cast<size_t>(bytes));
    held_ += bytes;
    return;
  }
  if (block_ == nullptr || bytes > kBlockBytes) {
    finish();
    write_group_file(file_, record, bytes);
    return;
  }
  if (held_ + bytes > kBlockBytes) finish();
  std::memcpy(block_ + held_, record, static_cast<size_t>(bytes));
  held_ += bytes;
}

void GroupFileWriter::finish() {
  if (held_ == 0 || file_ == nullptr) return;
  const int64_t held = held_;
  held_ = 0;
  write_group_file(file_, block_, held);
}

GroupFileReader::GroupFileReader(HostPool* pool, UtilityHandle file, int64_t bytes)
    : pool_(pool), file_(file), block_(take_block(pool)), left_in_file_(bytes) {}

GroupFileReader::~GroupFileReader() {
  if (block_ != nullptr) pool_free(pool_, block_);
}

void GroupFileReader::read(void* record, int64_t bytes) {
  if (held_ - next_ < bytes) {
    const int64_t kept = held_ - next_;
    if (block_ == nullptr || bytes > kBlockBytes) {
      if (kept > 0) std::memcpy(record, block_ + next_, static_cast<size_t>(kept));
      read_group_file(file_, static_cast<char*>(record) + kept, bytes - kept);
      left_in_file_ -= bytes - kept;
      held_ = next_ = 0;
      return;
    }
    std::memmove(block_, block_ + next_, static_cast<size_t>(kept));
    const int64_t more = std::min<int64_t>(kBlockBytes - kept, left_in_file_);
    assert(kept + more >= bytes);
    read_group_file(file_, block_ + kept, more);
    left_in_file_ -= more;
    held_ = kept + more;
    next_ = 0;
  }
  std::memcpy(record, block_ + next_, static_cast<size_t>(bytes));
  next_ += bytes;
}
