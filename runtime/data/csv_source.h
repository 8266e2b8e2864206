// The text a data set is read from, a stretch at a time: text in memory,
// or a file read with pread into blocks that are reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "memory/reused_blocks.h"

namespace rt {

// Room for bytes read from a file, not cleared before they are read over: a
// block of the load's blocks, given back when dropped. The blocks hold
// numbers too (the stretches' own), so that the few blocks a load has in
// flight at one time serve both and take fewer fresh pages.
class ReadBuffer {
 public:
  explicit ReadBuffer(ReusedBlocks<double>& blocks) : blocks_(blocks) {}
  char* room(size_t count) {
    if (block_.capacity() < count / sizeof(double) + 1) {
      block_ = {};
      block_ = blocks_.take(count / sizeof(double) + 1);
    }
    return reinterpret_cast<char*>(block_.data());
  }

 private:
  ReusedBlocks<double>& blocks_;
  ReusedBlocks<double>::Block block_;
};

class CsvSource {
 public:
  virtual ~CsvSource() = default;
  virtual int64_t size() const = 0;
  // The bytes [offset, offset + count): a view of the text, or of `buffer`
  // filled with them. False when they cannot be read. Safe to call from
  // several threads at once, each with a buffer of its own.
  virtual bool read(int64_t offset, size_t count, ReadBuffer& buffer, std::string_view* bytes) const = 0;
};

class TextSource final : public CsvSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  int64_t size() const override { return static_cast<int64_t>(text_.size()); }
  bool read(int64_t offset, size_t count, ReadBuffer&, std::string_view* bytes) const override {
    *bytes = text_.substr(static_cast<size_t>(offset), count);
    return true;
  }

 private:
  std::string_view text_;
};

// Owns the descriptor, closed when the source ends.
class FileSource final : public CsvSource {
 public:
  FileSource(int descriptor, int64_t size) : descriptor_(descriptor), size_(size) {}
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  int64_t size() const override { return size_; }
  bool read(int64_t offset, size_t count, ReadBuffer& buffer, std::string_view* bytes) const override;

 private:
  int descriptor_;
  int64_t size_;
};

}  // namespace rt
