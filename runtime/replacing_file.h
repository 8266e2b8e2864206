// A file written under a hidden temporary name beside its final path and
// renamed over that path only once it is complete and on disk. A write that
// fails (a full disk, a folder in the way) or is never committed leaves an
// earlier file at the path as it was. Only a file or a link gives way to
// the new file: a folder, a device or a pipe at the path is refused.
#pragma once

#include <cstdio>
#include <string>

namespace rt {

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path) : path_(std::move(path)) {}
  ~ReplacingFile() { discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Each returns the reason when it fails, else an empty text.
  std::string open();
  std::string write(const std::string& text);
  // Flushes, syncs, closes and renames the file over its path.
  std::string commit();
  // Removes the unfinished file.
  void discard();

  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_path_;
  std::FILE* file_ = nullptr;
};

// Why a file cannot be written at the path (a folder, a device or a pipe is
// there, or its folder does not exist); empty when it can.
std::string why_not_replaceable(const std::string& path);

// Writes the text to the path through a ReplacingFile; the reason when it
// fails.
std::string replace_file(const std::string& path, const std::string& text);

}  // namespace rt
