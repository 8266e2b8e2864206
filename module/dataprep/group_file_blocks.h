// Records written to or read from a group file a block at a time, so that
// a pass over a million records makes one host call per block rather than
// one per record. The block comes from the work pool; when it cannot be
// had the records go one by one, as the pass would write them itself.
//
// A writer's records reach the file only when a block fills or finish() is
// called; a reader reads ahead no further than the bytes it was told of, so
// it never asks for data past the end of the file.
#pragma once

#include <cstdint>

#include "utility_file.h"

struct HostPool;

class GroupFileWriter {
 public:
  // Appends at `position`, the file's current position.
  GroupFileWriter(HostPool* pool, UtilityHandle file, double position);
  ~GroupFileWriter();
  GroupFileWriter(const GroupFileWriter&) = delete;
  GroupFileWriter& operator=(const GroupFileWriter&) = delete;

  void write(const void* record, int64_t bytes);
  // Where the next record will lie in the file.
  double position() const { return position_; }
  // Hands the records held to the file.
  void finish();

 private:
  HostPool* pool_;
  UtilityHandle file_;
  char* block_;
  bool block_refused_ = false;  // the pool had no block: records go one by one
  int64_t held_ = 0;
  int64_t handed_to_;  // the file offset up to which the bytes were handed to the file
  int64_t fill_to_;    // the block is handed on when it holds this many bytes
  double position_;
};

class GroupFileReader {
 public:
  // Reads `bytes` from the file's current position on.
  GroupFileReader(HostPool* pool, UtilityHandle file, int64_t bytes);
  ~GroupFileReader();
  GroupFileReader(const GroupFileReader&) = delete;
  GroupFileReader& operator=(const GroupFileReader&) = delete;

  void read(void* record, int64_t bytes);
  // The next record where it lies in the reader's block, valid until the
  // next read; null when the reader has no block that holds it, and then
  // nothing was read (read() it instead). A record lies on an 8-byte
  // boundary when every record read before it was whole doubles.
  void* next_in_place(int64_t bytes);

 private:
  // Makes `bytes` bytes held in the block; false when the block cannot hold them.
  bool fill(int64_t bytes);

  HostPool* pool_;
  UtilityHandle file_;
  int64_t block_bytes_;
  char* block_;
  int64_t left_in_file_;
  int64_t held_ = 0;
  int64_t next_ = 0;
};
