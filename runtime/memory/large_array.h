// Blocks of many hundred kilobytes and more. Each lives in an anonymous
// mapping of its own, aligned for the system's large pages and advised onto
// them while the system has memory free to hand them out: it then maps the
// block a large page at a time instead of faulting each small page in on
// first touch, which on the machines we run on costs far more than writing
// the bytes (with its memory full of file cache, finding each large page
// costs more still, and the small pages serve). A block starts as zero bytes; its memory goes back
// to the system when it ends, but for the last block of a few megabytes,
// which is kept for the next block that need not start zeroed
// (LargeBlock::unzeroed) until a step maps a large block of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace rt {

// The large page of the x86-64 and arm64 systems we run on; where the
// system has none, the advice is ignored and small pages serve.
inline constexpr size_t kLargePageBytes = size_t{2} << 20;

class PageRecipient;
class TaskQueue;

class LargeBlock {
 public:
  LargeBlock();
  // `bytes` zeroed bytes (none for 0); throws std::bad_alloc when the
  // system refuses.
  explicit LargeBlock(size_t bytes);
  // `bytes` bytes of any value, for a caller that writes every byte before
  // it reads it: the memory of the block that ended last when it is large
  // enough, already mapped, so that none of its pages is met for the first
  // time; else a new zeroed block. Throws std::bad_alloc as the above.
  static LargeBlock unzeroed(size_t bytes);
  // Hands the memory kept for unzeroed() back to the system: a step about
  // to map a large block for itself then takes the pages it held instead of
  // leaving them idle beside it to the end of the run.
  static void let_kept_go();
  // `bytes` zeroed bytes that live in a work file of `folder`, mapped
  // into memory: the system writes them to the file and reads them back
  // as they are used, so that the block may be larger than the memory.
  // The file's room is taken whole at once, so that writing into the
  // block can never fail for want of disk. An empty block, with the
  // reason in `error`, when the file cannot be made or given its room.
  static LargeBlock in_work_file(size_t bytes, const std::string& folder, std::string* error);
  ~LargeBlock();
  LargeBlock(LargeBlock&& other) noexcept;
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    LargeBlock gone(std::move(other));
    swap(gone);
    return *this;
  }

  void* data() const { return data_; }
  // The bytes from data() on that may be used: at least the size asked
  // for, more when mapped_room rounds it up or the memory was kept from a
  // larger block.
  size_t room() const { return room_; }
  // The bytes a block of `bytes` maps in any case: whole small pages, or
  // whole large pages from a size on. Asking for that many costs no more.
  static size_t mapped_room(size_t bytes);
  explicit operator bool() const { return data_ != nullptr; }
  // Hands the memory of the whole small pages within [offset, offset +
  // bytes) back to the system; they read as zeros again. Given a
  // recipient, a block in memory moves the whole large pages at the front
  // of the range into it instead, for as long as it takes them.
  void discard(size_t offset, size_t bytes, PageRecipient* recipient = nullptr);
  // A block in a work file: hands the memory of the pages within
  // [offset, offset + bytes) (whole pages, rounded outwards) back to the
  // system, which keeps their bytes in the file and reads them again
  // when they are next used. Nothing for a block in memory.
  void release_resident(size_t offset, size_t bytes);
  bool in_file() const { return in_file_; }
  // Has the system map the pages within [offset, offset + bytes) (whole
  // pages, rounded outwards) now, for a caller about to write them: one
  // call maps many pages for less than faulting them in one by one as they
  // are first written. Mapping a page never changes its bytes. Advice
  // only; nothing for a block in a work file.
  void map_now(size_t offset, size_t bytes);
  // Has the system map every page of the first `bytes` bytes on `threads`
  // helpers of a task queue (task_queue.h), from the start of the block on, while the caller
  // goes on using the block: it hands out fresh pages far faster to several
  // threads than to the one that would fault them in one after another as it
  // first writes them, and the caller need not wait for pages it has not
  // reached yet. Mapping a page never changes its bytes, so the block may be
  // read and written meanwhile; a page the caller reaches first is mapped
  // for it as usual. Fewer threads when the system refuses some; none for 0.
  // While a data set hands its memory back (hand_back_pace.h) the helpers
  // keep to its pace, so that they map the block from that memory.
  void map_in_background(size_t bytes, int threads);
  // Stops the mapping threads at their next piece and waits for them, so
  // that they can serve other jobs; a block that is done with them should.
  void end_background_mapping();

 private:
  // Unmaps what was mapped beyond [data_, data_ + room_).
  void keep_only_room();
  void swap(LargeBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(mapping_, other.mapping_);
    std::swap(mapped_bytes_, other.mapped_bytes_);
    std::swap(room_, other.room_);
    std::swap(background_, other.background_);
    std::swap(in_file_, other.in_file_);
  }
  void* data_ = nullptr;
  void* mapping_ = nullptr;
  size_t mapped_bytes_ = 0;
  size_t room_ = 0;  // the bytes from data_ on: mapped_room of the size asked
  bool in_file_ = false;
  std::unique_ptr<TaskQueue> background_;
};

// An array of plain values in a large block.
template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(size_t count) : block_(bytes_of(count)), count_(count) {}
  // `count` zeros in a work file of `folder` (LargeBlock::in_work_file);
  // empty, with the reason in `error`, when the file cannot be had.
  static LargeArray in_work_file(size_t count, const std::string& folder, std::string* error) {
    LargeArray array;
    array.block_ = LargeBlock::in_work_file(bytes_of(count), folder, error);
    if (array.block_) array.count_ = count;
    return array;
  }

  T* data() { return static_cast<T*>(block_.data()); }
  const T* data() const { return static_cast<const T*>(block_.data()); }
  size_t size() const { return count_; }
  T* begin() { return data(); }
  T* end() { return data() + count_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  // Values [first, first + count) read as zeros again, their memory
  // handed back or moved to `recipient` (see LargeBlock::discard).
  void discard(size_t first, size_t count, PageRecipient* recipient = nullptr) {
    block_.discard(first * sizeof(T), count * sizeof(T), recipient);
  }
  void release_resident(size_t first, size_t count) { block_.release_resident(first * sizeof(T), count * sizeof(T)); }
  void map_now(size_t first, size_t count) { block_.map_now(first * sizeof(T), count * sizeof(T)); }
  bool in_file() const { return block_.in_file(); }

 private:
  static size_t bytes_of(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return count * sizeof(T);
  }

  LargeBlock block_;
  size_t count_ = 0;
};

}  // namespace rt
