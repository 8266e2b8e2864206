// A temporary file of the runtime: created in the system's temporary folder
// (TMPDIR, else /tmp) and unlinked at once, so that it disappears when it is
// closed and on every way out of the process, a crash included. Offsets are
// 64-bit; reads and writes are whole or they fail, and a failure can be told
// with the folder and the system's reason (failure()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rt {

// The folder work files are made in: TMPDIR, else /tmp.
std::string scratch_folder();

// The bytes a new work file may grow to: the space free to this process in
// the scratch folder, no more than the size the process may give one file
// (RLIMIT_FSIZE). False, with the reason, when the system cannot say.
bool scratch_room(double* bytes, std::string* error);

class ScratchFile {
 public:
  // A new empty file, or null with the reason in `error`.
  static std::unique_ptr<ScratchFile> create(std::string* error);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Reads exactly `count` bytes at `offset`; false when the file holds fewer
  // or the system refuses.
  bool read_at(int64_t offset, void* buffer, int64_t count) const;
  // Writes exactly `count` bytes at `offset`, growing the file; a gap
  // before the offset reads as zeros.
  bool write_at(int64_t offset, const void* buffer, int64_t count);
  bool truncate();
  // Grows the file to at least `end` bytes (the new bytes read as zeros)
  // and asks the system, on up to `threads` threads, to bring the pages of
  // the bytes it grew by into its file cache before they are written: a
  // page the system hands out for the first time costs it more than the
  // bytes written into it, and it hands them out side by side to several
  // threads but one at a time to a writer. False when the system refuses
  // to grow the file.
  bool grow_cached(int64_t end, int threads);

  const std::string& folder() const { return folder_; }
  // What failed, where and why, from the errno that the failed call left
  // (so called right after it): "writing a work file in the folder /tmp
  // failed: No space left on device".
  std::string failure(const char* action) const;

 private:
  ScratchFile(int descriptor, std::string folder) : descriptor_(descriptor), folder_(std::move(folder)) {}
  int descriptor_;
  std::string folder_;
};

}  // namespace rt
