// Utility files: the host's scratch files. Each is a byte stream with one
// current position over a real temporary file, so that it can grow beyond
// memory; positions and sizes travel to the module as doubles. Every file a
// step opens is removed when the step ends.
//
// The module reads and writes them a record at a time, so each stream keeps
// the bytes written last in memory until they make a block (or another part
// of the file is wanted), and reads a block at a time into a copy of the
// file's bytes that every write keeps true; reads and writes of many
// kilobytes (the module's own blocks) pass straight to the file. A write the
// system refuses fails the call that hands the block to the file.
//
// A stream may instead hold all its data in memory that a writer had built
// them in (the sort's output): its reads then copy from that memory, and
// the file is written only when the stream is written again.
//
// Until then, and as long as the host's stream memory has room
// (stream_memory.h), a stream keeps its data in pieces of that memory and
// never touches its file: reads and writes are copies. The first write
// that finds no piece left, or that would leave a gap of more than a piece
// after the data, moves the data to the file, where the stream goes on
// until it is emptied.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host_status.h"
#include "memory/large_array.h"
#include "memory/scratch_file.h"
#include "memory/stream_memory.h"
#include "utility_file.h"

namespace rt {

class Host;

// Largest offset a utility file accepts: every byte position up to it is
// exact as a double.
inline constexpr int64_t kLargestUtilityOffset = int64_t{1} << 53;

class UtilityStream {
 public:
  UtilityStream(std::unique_ptr<ScratchFile> file, StreamMemory& memory) : file_(std::move(file)), memory_(memory) {}
  ~UtilityStream() { let_pieces_go(); }
  UtilityStream(const UtilityStream&) = delete;
  UtilityStream& operator=(const UtilityStream&) = delete;

  // Writes at the current position, which moves past the bytes; writing
  // past the end leaves a gap that reads as zeros.
  HostStatus write(const void* buffer, int64_t count);
  // Reads at the current position, which moves past the bytes. A read that
  // would run past the data fails whole and leaves the position alone.
  HostStatus read(void* buffer, int64_t count);
  // Any whole non-negative offset up to kLargestUtilityOffset, past the end
  // included.
  HostStatus seek(double offset);
  HostStatus rewind();
  // Readies the stream for `count` bytes written from the current
  // position: in memory, the pieces they go to taken and mapped on up to
  // `threads` threads (StreamMemory::take); in the file, its pages taken
  // into the system's file cache likewise (ScratchFile::grow_cached). The
  // stream's data do not change.
  HostStatus prepare_write(int64_t count, int threads);
  // Empties the file; it can be written again from offset 0.
  HostStatus discard();
  // Reads at an offset without moving the position (the sort's input).
  HostStatus read_at(int64_t offset, void* buffer, int64_t count) const;
  // Hands the bytes written last to the file; after it, and until the next
  // write, read_shared sees every byte of the stream.
  HostStatus settle() const { return flush(); }
  // Reads at an offset straight from the file, never through the read
  // block, so that several threads may read the stream at once (the
  // sort's passes over its input). Bytes written since settle() are not
  // seen.
  HostStatus read_shared(int64_t offset, void* buffer, int64_t count) const;
  // Whether the stream has no data and stands at offset 0.
  bool empty() const { return size_ == 0 && position_ == 0; }
  // Takes the `count` bytes at `bytes`, within `block`, as the data of an
  // empty stream, as if written: the position moves past them. The stream
  // keeps the block until it is written again (the bytes then go to the
  // file first), emptied or closed.
  void hold(LargeBlock block, const void* bytes, int64_t count);

  // Whether `count` bytes written from the current position, readied by
  // prepare_write, go to the stream's pieces of memory: place_at may then
  // put them there in any order, on several threads at once.
  bool placeable(int64_t count) const;
  // Copies `count` bytes to `offset` bytes past the current position into
  // the pieces readied for them. Threads may place disjoint ranges at once;
  // nothing else may touch the stream until end_placing.
  void place_at(int64_t offset, const void* buffer, int64_t count) const;
  // The `count` bytes from the current position were all placed: they are
  // the stream's, as if written, and the position moves past them.
  void end_placing(int64_t count);
  // Asks the processor to bring the `count` bytes at `offset` into its
  // caches ahead of their use, when they lie in the stream's pieces of
  // memory (a walk over records at scattered places).
  void prefetch(int64_t offset, int64_t count) const;

  int64_t position() const { return position_; }
  int64_t size() const { return size_; }

 private:
  // Hands the bytes written but not yet in the file to the file.
  HostStatus flush() const;
  // Writes the bytes held in memory to the file and lets their block go.
  HostStatus write_held();
  // A read's arguments against the stream's data, with a message when they
  // do not fit.
  HostStatus check_read(int64_t offset, const void* buffer, int64_t count) const;
  // Reads the stream's data where they are: in the held memory or the file.
  HostStatus read_file(int64_t offset, void* buffer, int64_t count) const;
  HostStatus write_through(int64_t offset, const void* buffer, int64_t count) const;
  void copy_into_cache(int64_t offset, const void* buffer, int64_t count) const;
  // The stream's data in pieces of memory: writes `count` bytes at
  // `offset` (zeros in a gap before it), false and nothing written when
  // the pieces cannot be had; reads bytes that lie within the data.
  bool write_pieces(int64_t offset, const void* buffer, int64_t count);
  void read_pieces(int64_t offset, void* buffer, int64_t count) const;
  // Copies `count` bytes into the pieces at `offset`, which they cover.
  void copy_into_pieces(int64_t offset, const char* bytes, int64_t count) const;
  // Writes the pieces' data to the file and lets the pieces go: the stream
  // goes on in its file.
  HostStatus move_pieces_to_file();
  void let_pieces_go();

  std::unique_ptr<ScratchFile> file_;
  StreamMemory& memory_;
  // The data while they are in memory; in_file_ once they went to the file.
  std::vector<LargeBlock> pieces_;
  bool in_file_ = false;
  int64_t position_ = 0;
  int64_t size_ = 0;
  // Bytes written that belong at pending_offset_ and are not yet in the file.
  mutable std::vector<char> pending_;
  mutable int64_t pending_offset_ = 0;
  // A copy of the file's bytes from cache_offset_.
  mutable std::vector<char> cache_;
  mutable int64_t cache_offset_ = 0;
  // The stream's data in memory (hold), in place of the file's, or none.
  LargeBlock held_block_;
  const char* held_ = nullptr;
};

class UtilityFileStore {
 public:
  // Creates a file and stores its handle in the slot.
  HostStatus open(UtilityHandle* slot);
  // The stream behind a handle, or null when the handle is not an open
  // utility file (never opened, closed, or of another kind).
  UtilityStream* find(UtilityHandle handle);
  bool close(UtilityHandle handle);
  void close_all();
  size_t open_count() const;
  StreamMemory& memory() { return memory_; }

 private:
  // Before the streams, which give their pieces back to it as they end.
  StreamMemory memory_;
  mutable std::mutex mutex_;
  std::unordered_map<const void*, std::unique_ptr<UtilityStream>> streams_;
};

void install_utility_file_services(Host& host);

}  // namespace rt
