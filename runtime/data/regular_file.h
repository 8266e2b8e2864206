// Opening a file the run reads whole (a program, a data set): only a
// regular file of a bounded size is read. It is opened without waiting, so
// that a pipe is refused instead of blocking the run, and checked on the
// open descriptor, so that what is read is what was checked.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

// Which file a path leads to: the device and the inode it has there.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct OpenedFile {
  int descriptor = -1;  // open for reading when `error` is empty; the caller closes it
  int64_t size = 0;
  FileIdentity identity;  // of the file opened
  std::string error;    // why the file cannot be read: "it is a pipe, not a regular file"
};

// Opens `path` for reading when it is a regular file of at most
// `largest_bytes`; `too_large` is the reason given for a larger one.
OpenedFile open_regular_file(const std::string& path, uint64_t largest_bytes, const std::string& too_large);

}  // namespace rt
