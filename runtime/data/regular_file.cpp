/*
 * Opens the path once and judges the open descriptor by kind, then by size, so the caller gets
 * either a descriptor to close or a reason.
 */
#include "data/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rt {
namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

}  // namespace

OpenedFile open_regular_file(const std::string& path, uint64_t largest_bytes, const std::string& too_large) {
  OpenedFile file;
  // O_NONBLOCK lets the open of a pipe without a writer return at once; O_NOCTTY keeps a terminal
  // from becoming the process's controlling one.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    file.error = std::strerror(errno);
    return file;
  }
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) file.error = std::strerror(errno);
  else if (!S_ISREG(info.st_mode)) file.error = kind_of(info.st_mode);
  else if (static_cast<uint64_t>(info.st_size) > largest_bytes) file.error = too_large;
  // The reason is already text, so close() may change errno without harm; `descriptor` stays -1.
  if (!file.error.empty()) {
    ::close(descriptor);
    return file;
  }
  file.descriptor = descriptor;
  file.size = info.st_size;
  file.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return file;
}

}  // namespace rt
