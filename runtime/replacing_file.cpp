/*
 * Builds the new content in a temporary file in the target's own folder, because a rename replaces
 * a path in one step only within one file system. The calls run open, write as often as needed,
 * then commit. Failures come back as text, and discard cleans up from whatever stage was reached,
 * so it may follow a failure or a finished commit.
 */
#include "replacing_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace rt {

std::string why_not_replaceable(const std::string& path) {
  const std::filesystem::path final_path(path);
  // Only a file (or a link, which the new file replaces) gives way: a
  // folder, a device or a pipe at the path is never replaced.
  std::error_code ec;
  // Looks at the link itself, so a link to a folder counts as a link and passes.
  const std::filesystem::file_status status = std::filesystem::symlink_status(final_path, ec);
  if (std::filesystem::is_directory(status)) return path + " is a folder";
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_symlink(status))
    return path + " is not a regular file";
  const std::filesystem::path folder = final_path.has_parent_path() ? final_path.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, ec)) return "the folder " + folder.string() + " does not exist";
  return {};
}

std::string ReplacingFile::open() {
  if (file_ != nullptr) return "the file " + path_ + " is already open";
  if (std::string why = why_not_replaceable(path_); !why.empty()) return why;
  const std::filesystem::path final_path(path_);
  std::string hidden_name = ".";
  // For "/data/out.txt" the pattern is "/data/.out.txt.XXXXXX"; mkstemp replaces the X's in place,
  // so `pattern` then holds the real name.
  hidden_name.append(final_path.filename().string()).append(".XXXXXX");
  std::string pattern = (final_path.parent_path() / hidden_name).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return "cannot create a file beside " + path_ + ": " + std::strerror(errno);
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    ::unlink(pattern.c_str());
    return "cannot write beside " + path_ + ": " + why;
  }
  temporary_path_ = pattern;
  return {};
}

std::string ReplacingFile::write(const std::string& text) {
  if (file_ == nullptr) return "the file " + path_ + " is not open for writing";
  // Text is buffered, so a full disk may show up only in commit.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
    return "cannot write " + path_ + ": " + std::strerror(errno);
  return {};
}

std::string ReplacingFile::commit() {
  if (file_ == nullptr) return "the file " + path_ + " is not open for writing";
  // fflush must come before fsync, which only covers what has left the stream's buffer.
  const bool written = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  const int write_error = errno;
  const bool closed = std::fclose(file_) == 0;
  // fclose ends the stream even when it fails; clearing the pointer keeps discard from closing it
  // again.
  file_ = nullptr;
  if (!written || !closed || std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    const std::string why = std::strerror(written ? errno : write_error);
    discard();
    return "cannot complete " + path_ + ": " + why;
  }
  // After the rename the destructor's discard must find nothing to unlink.
  temporary_path_.clear();
  return {};
}

void ReplacingFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  temporary_path_.clear();
}

std::string replace_file(const std::string& path, const std::string& text) {
  ReplacingFile file(path);
  std::string why = file.open();
  if (why.empty()) why = file.write(text);
  if (why.empty()) why = file.commit();
  return why;
}

}  // namespace rt
