/*
 * Keeps byte streams that the host's services write, seek and read back through a handle. A
 * stream's data lies in one of three places: a block handed over by hold(), pieces of memory, or a
 * scratch file once pieces run out or a far gap is written. A write first moves a held block into
 * pieces or the file, and only discard() sends a stream from its file back to pieces. In the file,
 * small writes gather in pending_ and small reads are served from cache_. UtilityFileStore owns
 * the streams, and the service functions at the end look them up there.
 */
#include "memory/utility_files.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <cmath>
#include <new>
#include <string>

#include "host/host.h"
#include "host/log.h"
#include "memory/paged_files.h"
#include "host/service_status.h"

namespace rt {

namespace {

// Bytes of a stream's write block and of its read block.
constexpr int64_t kBlockBytes = int64_t{256} << 10;
// Reads and writes of this many bytes and more go straight between the
// caller's memory and the file: copying them through a block as well would
// cost a second copy and the block's fresh pages, for no fewer calls.
constexpr int64_t kStraightBytes = kBlockBytes / 4;
// The most pieces of memory a growing stream takes at once.
constexpr int64_t kPiecesAhead = 8;

}  // namespace

HostStatus UtilityStream::write_through(int64_t offset, const void* buffer, int64_t count) const {
  if (file_->write_at(offset, buffer, count)) return kStatusOk;
  log_text(LogClass::kError, file_->failure("writing"));
  return kStatusFileSystemFailure;
}

HostStatus UtilityStream::flush() const {
  if (pending_.empty()) return kStatusOk;
  const HostStatus status = write_through(pending_offset_, pending_.data(), static_cast<int64_t>(pending_.size()));
  pending_.clear();
  return status;
}

// Keeps the read block a true copy of the file's bytes.
void UtilityStream::copy_into_cache(int64_t offset, const void* buffer, int64_t count) const {
  // Only the overlap is copied: with a block over bytes 1000 to 1999, a write of 300 bytes at 900
  // replaces 1000 to 1199, taken from the buffer's byte 100 on.
  const int64_t cache_end = cache_offset_ + static_cast<int64_t>(cache_.size());
  const int64_t from = std::max(offset, cache_offset_);
  const int64_t to = std::min(offset + count, cache_end);
  if (from >= to) return;
  std::memcpy(cache_.data() + (from - cache_offset_), static_cast<const char*>(buffer) + (from - offset),
              static_cast<size_t>(to - from));
}

// Leaves position_ and size_ to the caller. False means that the pieces needed could not be had
// and no byte was written, so the caller can turn to the file.
bool UtilityStream::write_pieces(int64_t offset, const void* buffer, int64_t count) {
  constexpr int64_t kPiece = StreamMemory::kPieceBytes;
  const auto needed = static_cast<size_t>((offset + count + kPiece - 1) / kPiece);
  if (pieces_.size() < needed) {
    // Pieces ahead, mapped on the threads, when they can be had: as many as
    // the stream holds already, one at least and kPiecesAhead at most, so
    // that a small stream never holds more than twice its data and a few
    // bytes do not take and clear kPiecesAhead pieces. A stream that has
    // outgrown that many has the next ones mapped in the background while
    // it writes into them; a smaller one, and a write of that many pieces
    // or more, has them mapped before it goes on.
    const auto want = static_cast<int64_t>(needed - pieces_.size());
    // Small writes one after another thus bring the stream to 1, 2, 4, 8 and then 16 pieces, the
    // last step mapped in the background.
    const auto held = static_cast<int64_t>(pieces_.size());
    const bool grown = held >= kPiecesAhead;
    const bool taken =
        grown && want < kPiecesAhead
            ? memory_.take_mapped_ahead(kPiecesAhead, memory_.threads(), pieces_)
            : memory_.take(std::max(want, std::clamp<int64_t>(held, 1, kPiecesAhead)), memory_.threads(), pieces_);
    // When the pieces ahead cannot all be had, those this write needs are still asked for alone.
    if (!taken && !memory_.take(want, 1, pieces_)) return false;
  }
  // Pieces may hold old bytes of another stream, so a gap left by a seek is cleared here to read
  // as zeros, as a gap in the file does.
  if (offset > size_) copy_into_pieces(size_, nullptr, offset - size_);
  copy_into_pieces(offset, static_cast<const char*>(buffer), count);
  return true;
}

// `count` bytes of `bytes` from `offset` on, or zeros when `bytes` is null.
void UtilityStream::copy_into_pieces(int64_t offset, const char* bytes, int64_t count) const {
  constexpr int64_t kPiece = StreamMemory::kPieceBytes;
  while (count > 0) {
    // An offset of 5 MiB is 1 MiB into the second piece, so the first step takes at most 3 MiB and
    // the next one starts a new piece.
    const int64_t within = offset % kPiece;
    const int64_t step = std::min(count, kPiece - within);
    char* to = static_cast<char*>(pieces_[static_cast<size_t>(offset / kPiece)].data()) + within;
    if (bytes != nullptr) {
      std::memcpy(to, bytes, static_cast<size_t>(step));
      bytes += step;
    } else {
      std::memset(to, 0, static_cast<size_t>(step));
    }
    offset += step;
    count -= step;
  }
}

// Tells whether `count` bytes at position_ can be copied straight into pieces already held, as
// after a prepare_write() that stayed in memory. A position past size_ is refused, because
// place_at() clears no gap.
bool UtilityStream::placeable(int64_t count) const {
  constexpr int64_t kPiece = StreamMemory::kPieceBytes;
  const int64_t end = position_ + count;
  return !in_file_ && held_ == nullptr && position_ <= size_ && count >= 0 && end <= kLargestUtilityOffset &&
         static_cast<int64_t>(pieces_.size()) * kPiece >= end;
}

// Changes neither position_ nor size_, so the parts of a range can be placed in any order, and by
// several threads when the parts do not overlap; end_placing() then counts them in.
void UtilityStream::place_at(int64_t offset, const void* buffer, int64_t count) const {
  copy_into_pieces(position_ + offset, static_cast<const char*>(buffer), count);
}

void UtilityStream::end_placing(int64_t count) {
  position_ += count;
  size_ = std::max(size_, position_);
}

void UtilityStream::prefetch(int64_t offset, int64_t count) const {
  constexpr int64_t kPiece = StreamMemory::kPieceBytes;
  constexpr int64_t kCacheLine = 64;
  if (in_file_ || held_ != nullptr || count <= 0 || offset + count > size_) return;
  // Starts at the line that holds the first byte: 100 bytes from offset 100 touch the lines at 64,
  // 128 and 192.
  for (int64_t at = offset / kCacheLine * kCacheLine; at < offset + count; at += kCacheLine)
    __builtin_prefetch(static_cast<const char*>(pieces_[static_cast<size_t>(at / kPiece)].data()) + at % kPiece);
}

void UtilityStream::read_pieces(int64_t offset, void* buffer, int64_t count) const {
  constexpr int64_t kPiece = StreamMemory::kPieceBytes;
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const int64_t within = offset % kPiece;
    const int64_t step = std::min(count, kPiece - within);
    std::memcpy(bytes, static_cast<const char*>(pieces_[static_cast<size_t>(offset / kPiece)].data()) + within,
                static_cast<size_t>(step));
    bytes += step;
    offset += step;
    count -= step;
  }
}

// The pieces are let go and in_file_ is set only after the last write has succeeded, so after a
// failure the stream still has all its data in memory.
HostStatus UtilityStream::move_pieces_to_file() {
  constexpr int64_t kPiece = StreamMemory::kPieceBytes;
  for (int64_t at = 0; at < size_; at += kPiece) {
    const HostStatus status =
        write_through(at, pieces_[static_cast<size_t>(at / kPiece)].data(), std::min(kPiece, size_ - at));
    if (status != kStatusOk) return status;
  }
  let_pieces_go();
  in_file_ = true;
  return kStatusOk;
}

void UtilityStream::let_pieces_go() {
  for (LargeBlock& piece : pieces_) memory_.give_back(std::move(piece));
  pieces_.clear();
}

// Makes a finished block the stream's whole data, with the position at its end. The write and read
// blocks are emptied, as their old bytes could otherwise be flushed over the new data or served in
// its place. held_ is a plain pointer, so the block is stored for as long as it is set.
void UtilityStream::hold(LargeBlock block, const void* bytes, int64_t count) {
  pending_.clear();
  cache_.clear();
  let_pieces_go();
  held_block_ = std::move(block);
  held_ = static_cast<const char*>(bytes);
  position_ = size_ = count;
}

// Moves held data to where it can be changed: into pieces if possible, else into the file. When
// the file write fails, held_ stays set and the data can still be read.
HostStatus UtilityStream::write_held() {
  if (held_ == nullptr) return kStatusOk;
  if (!in_file_ && write_pieces(0, held_, size_)) {
    held_ = nullptr;
    held_block_ = LargeBlock();
    return kStatusOk;
  }
  let_pieces_go();
  const HostStatus status = write_through(0, held_, size_);
  if (status != kStatusOk) return status;
  in_file_ = true;
  held_ = nullptr;
  held_block_ = LargeBlock();
  return kStatusOk;
}

HostStatus UtilityStream::write(const void* buffer, int64_t count) {
  if (count < 0 || (buffer == nullptr && count > 0) || count > kLargestUtilityOffset - position_) {
    log_line(LogClass::kError, "utility file write of %" PRId64 " bytes at offset %" PRId64 " refused",
             count, position_);
    return kStatusInvalidArgument;
  }
  if (count == 0) return kStatusOk;
  const HostStatus held = write_held();
  if (held != kStatusOk) return held;
  if (!in_file_) {
    // A far gap is left to the file, which holds it without memory.
    if (position_ - size_ <= StreamMemory::kPieceBytes && write_pieces(position_, buffer, count)) {
      position_ += count;
      size_ = std::max(size_, position_);
      return kStatusOk;
    }
    // The data so far has to move too, as a stream's bytes are never split between pieces and
    // file.
    const HostStatus moved = move_pieces_to_file();
    if (moved != kStatusOk) return moved;
  }
  // The cached bytes are updated before the write may wait in pending_, so a read that hits the
  // block needs no flush.
  copy_into_cache(position_, buffer, count);
  // pending_ holds one unbroken run: with 100 bytes waiting from offset 0, a write at 100 can join
  // them, while one at 500 sends them out first.
  if (!pending_.empty() && position_ != pending_offset_ + static_cast<int64_t>(pending_.size())) {
    const HostStatus status = flush();
    if (status != kStatusOk) return status;
  }
  if (count >= kStraightBytes) {
    HostStatus status = flush();
    if (status == kStatusOk) status = write_through(position_, buffer, count);
    if (status != kStatusOk) return status;
  } else {
    if (pending_.empty()) {
      pending_.reserve(static_cast<size_t>(kBlockBytes));
      pending_offset_ = position_;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    pending_.insert(pending_.end(), bytes, bytes + count);
    // The block may pass its size: 250 KiB waiting and 60 KiB added go out as one write of 310
    // KiB.
    if (static_cast<int64_t>(pending_.size()) >= kBlockBytes) {
      const HostStatus status = flush();
      if (status != kStatusOk) return status;
    }
  }
  position_ += count;
  if (position_ > size_) size_ = position_;
  return kStatusOk;
}

HostStatus UtilityStream::check_read(int64_t offset, const void* buffer, int64_t count) const {
  if (count < 0 || offset < 0 || (buffer == nullptr && count > 0)) {
    log_line(LogClass::kError, "utility file read of %" PRId64 " bytes at offset %" PRId64 " refused",
             count, offset);
    return kStatusInvalidArgument;
  }
  // Subtracting keeps the test from overflowing. An offset past the end leaves a negative rest,
  // which refuses any count above zero, while zero bytes may be read anywhere.
  if (count > 0 && count > size_ - offset) {
    log_line(LogClass::kError,
             "utility file read of %" PRId64 " bytes at offset %" PRId64 " runs past its %" PRId64
             " bytes of data",
             count, offset, size_);
    return kStatusReadBeyondData;
  }
  return kStatusOk;
}

// Expects a range that check_read() has passed. held_ is tested first because hold() leaves
// in_file_ as it was, so both can be set.
HostStatus UtilityStream::read_file(int64_t offset, void* buffer, int64_t count) const {
  if (held_ != nullptr) {
    std::memcpy(buffer, held_ + offset, static_cast<size_t>(count));
    return kStatusOk;
  }
  if (!in_file_) {
    read_pieces(offset, buffer, count);
    return kStatusOk;
  }
  if (file_->read_at(offset, buffer, count)) return kStatusOk;
  log_text(LogClass::kError, file_->failure("reading"));
  return kStatusFileSystemFailure;
}

// Uses neither pending_ nor cache_ and changes nothing in the stream, so readers do not disturb
// each other. Bytes waiting in pending_ must have been flushed before, as this does not do it.
HostStatus UtilityStream::read_shared(int64_t offset, void* buffer, int64_t count) const {
  const HostStatus status = check_read(offset, buffer, count);
  if (status != kStatusOk || count == 0) return status;
  return read_file(offset, buffer, count);
}

HostStatus UtilityStream::read_at(int64_t offset, void* buffer, int64_t count) const {
  const HostStatus checked = check_read(offset, buffer, count);
  if (checked != kStatusOk || count == 0) return checked;
  if (held_ != nullptr || !in_file_) return read_file(offset, buffer, count);
  const bool cached = offset >= cache_offset_ && offset + count <= cache_offset_ + static_cast<int64_t>(cache_.size());
  if (!cached) {
    const HostStatus status = flush();
    if (status != kStatusOk) return status;
    if (count >= kStraightBytes) return read_file(offset, buffer, count);
    // Reads ahead from the offset, up to 256 KiB or the end of the data. The request is under 64
    // KiB here and ends within size_, so it fits.
    cache_.resize(static_cast<size_t>(std::min(kBlockBytes, size_ - offset)));
    cache_offset_ = offset;
    if (!file_->read_at(offset, cache_.data(), static_cast<int64_t>(cache_.size()))) {
      log_text(LogClass::kError, file_->failure("reading"));
      // The block got its size before the read, so if kept it would count as a hit for bytes the
      // file never gave.
      cache_.clear();
      return kStatusFileSystemFailure;
    }
  }
  std::memcpy(buffer, cache_.data() + (offset - cache_offset_), static_cast<size_t>(count));
  return kStatusOk;
}

HostStatus UtilityStream::read(void* buffer, int64_t count) {
  const HostStatus status = read_at(position_, buffer, count);
  if (status == kStatusOk) position_ += count;
  return status;
}

HostStatus UtilityStream::seek(double offset) {
  // Written so that NaN fails too, and checked before the cast, which is undefined for values out
  // of range. An offset past the data is accepted: a write there makes a gap, a read is refused.
  if (!(offset >= 0.0) || offset > static_cast<double>(kLargestUtilityOffset) ||
      offset != std::floor(offset)) {
    log_line(LogClass::kError, "utility file seek to offset %.17g refused", offset);
    return kStatusInvalidArgument;
  }
  position_ = static_cast<int64_t>(offset);
  return kStatusOk;
}

HostStatus UtilityStream::rewind() {
  position_ = 0;
  return kStatusOk;
}

// Makes room from position_ on without moving it or size_, so the bytes count as data only once
// they are written or placed.
HostStatus UtilityStream::prepare_write(int64_t count, int threads) {
  if (count < 0 || count > kLargestUtilityOffset - position_) {
    log_line(LogClass::kError, "utility file room for %" PRId64 " bytes at offset %" PRId64 " refused", count,
             position_);
    return kStatusInvalidArgument;
  }
  const HostStatus held = write_held();
  if (held != kStatusOk) return held;
  if (!in_file_) {
    // The pieces the bytes will go to, mapped now on the threads.
    constexpr int64_t kPiece = StreamMemory::kPieceBytes;
    // From 6 MiB on, 7 MiB end at 13 MiB and need 4 pieces; with 2 held, 2 more are taken.
    const int64_t needed = (position_ + count + kPiece - 1) / kPiece - static_cast<int64_t>(pieces_.size());
    if (position_ - size_ <= kPiece && (needed <= 0 || memory_.take(needed, threads, pieces_))) return kStatusOk;
    const HostStatus moved = move_pieces_to_file();
    if (moved != kStatusOk) return moved;
  }
  if (file_->grow_cached(position_ + count, threads)) return kStatusOk;
  log_text(LogClass::kError, file_->failure("growing"));
  return kStatusFileSystemFailure;
}

// Empties the stream and sends it back to memory, where the next write starts with pieces again.
// The file stays open for later use, so the handle remains good.
HostStatus UtilityStream::discard() {
  pending_.clear();
  cache_.clear();
  held_ = nullptr;
  held_block_ = LargeBlock();
  let_pieces_go();
  if (in_file_ && !file_->truncate()) {
    log_text(LogClass::kError, file_->failure("emptying"));
    return kStatusFileSystemFailure;
  }
  in_file_ = false;
  position_ = 0;
  size_ = 0;
  return kStatusOk;
}

HostStatus UtilityFileStore::open(UtilityHandle* slot) {
  if (slot == nullptr) {
    log_line(LogClass::kError, "utility file requested without a handle slot");
    return kStatusInvalidArgument;
  }
  std::string reason;
  std::unique_ptr<ScratchFile> file = ScratchFile::create(&reason);
  if (file == nullptr) {
    log_line(LogClass::kError, "%s", reason.c_str());
    return kStatusFileSystemFailure;
  }
  auto stream = std::make_unique<UtilityStream>(std::move(file), memory_);
  // Taken before the move below empties `stream`; the address serves as both the map's key and the
  // caller's handle.
  UtilityStream* key = stream.get();
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.emplace(key, std::move(stream));
  *slot = reinterpret_cast<UtilityHandle>(key);
  return kStatusOk;
}

// The handle is only compared with the keys, so an unknown one gives null without being followed.
// The lock covers the lookup alone: a stream must not be closed while a caller still works on it.
UtilityStream* UtilityFileStore::find(UtilityHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = streams_.find(handle);
  return it == streams_.end() ? nullptr : it->second.get();
}

bool UtilityFileStore::close(UtilityHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_.erase(handle) == 1;
}

void UtilityFileStore::close_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.clear();
}

size_t UtilityFileStore::open_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_.size();
}

namespace {

// Logs an unknown handle under the name of the service; the callers turn the null into
// kStatusUnknownHandle.
UtilityStream* live_stream(UtilityHandle handle, const char* service) {
  UtilityStream* stream = current_host().utility_files().find(handle);
  if (stream == nullptr)
    log_line(LogClass::kError, "%s: %p is not an open utility file", service, static_cast<void*>(handle));
  return stream;
}

HostStatus utility_open(UtilityHandle* slot, const UtilityFileDescriptor*) {
  return current_host().utility_files().open(slot);
}

HostStatus utility_write(UtilityHandle handle, const void* buffer, int64_t count) {
  UtilityStream* stream = live_stream(handle, "utility write");
  return stream ? stream->write(buffer, count) : kStatusUnknownHandle;
}

HostStatus utility_read(UtilityHandle handle, void* buffer, int64_t count) {
  UtilityStream* stream = live_stream(handle, "utility read");
  return stream ? stream->read(buffer, count) : kStatusUnknownHandle;
}

HostStatus utility_seek(UtilityHandle handle, double offset) {
  UtilityStream* stream = live_stream(handle, "utility seek");
  return stream ? stream->seek(offset) : kStatusUnknownHandle;
}

HostStatus utility_position(UtilityHandle handle, double* position) {
  UtilityStream* stream = live_stream(handle, "utility position");
  if (stream == nullptr) return kStatusUnknownHandle;
  if (position == nullptr) return kStatusInvalidArgument;
  *position = static_cast<double>(stream->position());
  return kStatusOk;
}

HostStatus utility_reset(UtilityHandle handle, int32_t mode) {
  UtilityStream* stream = live_stream(handle, "utility reset");
  if (stream == nullptr) return kStatusUnknownHandle;
  // Rewinding keeps the data to be read back, while discarding drops it.
  if (mode == kUtilityRewind) return stream->rewind();
  if (mode == kUtilityDiscard) return stream->discard();
  log_line(LogClass::kError, "utility reset with unknown mode %d", mode);
  return kStatusInvalidArgument;
}

HostStatus utility_room(double* bytes) {
  if (bytes == nullptr) return kStatusInvalidArgument;
  std::string why;
  if (scratch_room(bytes, &why)) return kStatusOk;
  log_text(LogClass::kError, why);
  return kStatusFileSystemFailure;
}

// Closing and releasing end a scratch file of either kind: the blocked
// per-observation file is a paged file that its pass closes here too.
HostStatus close_any_file(UtilityHandle handle, const char* service) {
  Host& host = current_host();
  // The utility streams are asked first, and the handle is taken for a paged file only when they
  // do not know it.
  if (host.utility_files().close(handle)) return kStatusOk;
  if (host.paged_files().close(reinterpret_cast<PagedFile*>(handle))) return kStatusOk;
  log_line(LogClass::kError, "%s: %p is not an open file", service, static_cast<void*>(handle));
  return kStatusUnknownHandle;
}

HostStatus utility_close(UtilityHandle handle) { return close_any_file(handle, "utility close"); }

HostStatus utility_release(UtilityHandle handle, int32_t) { return close_any_file(handle, "utility release"); }

}  // namespace

void install_utility_file_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_utility_open>(&utility_open);
  t.install<host_service::host_utility_write>(&utility_write);
  t.install<host_service::host_utility_read>(&utility_read);
  t.install<host_service::host_utility_seek>(&utility_seek);
  t.install<host_service::host_utility_position>(&utility_position);
  t.install<host_service::host_utility_reset>(&utility_reset);
  t.install<host_service::host_utility_close>(&utility_close);
  t.install<host_service::host_utility_release>(&utility_release);
  t.install<host_service::host_utility_room>(&utility_room);
  // The hook closes the streams left open, after which their handles are unknown. It holds the
  // host by reference, so the host has to outlive it.
  host.step().add_step_hooks(nullptr, [&host] { host.utility_files().close_all(); });
}

}  // namespace rt
