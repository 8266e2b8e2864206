/*
 * Gives the runtime nameless files whose reads and writes either move all the bytes asked for or
 * fail. create() makes the file in the folder from scratch_folder() and drops its name, so the
 * object's descriptor is what keeps it alive. Reads and writes carry their own offsets and share
 * no file position. When they return false, errno holds the reason for failure(). grow_cached() is
 * an optional step ahead of large writes.
 */
#include "memory/scratch_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/speed_switches.h"
#include "threads/task_queue.h"

namespace rt {

// An error, such as a TMPDIR that is not a folder, is answered with /tmp instead of an exception.
std::string scratch_folder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : folder.string();
}

bool scratch_room(double* bytes, std::string* error) {
  const std::string folder = scratch_folder();
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0) {
    *error = "the free space of the folder " + folder + " cannot be learnt: " + std::strerror(errno);
    return false;
  }
  // Multiplied as doubles, so that blocks times block size cannot overflow: 1,000,000 blocks of
  // 4096 bytes give 4.096e9, which a file size limit of 1e9 then cuts to 1e9.
  double room = static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize);
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    room = std::min(room, static_cast<double>(limit.rlim_cur));
  *bytes = room;
  return true;
}

std::unique_ptr<ScratchFile> ScratchFile::create(std::string* error) {
  const std::filesystem::path folder = scratch_folder();
  std::string pattern = (folder / "tolma-scratch-XXXXXX").string();
  // mkostemp() writes the chosen name over the X's, so it needs a writable buffer that ends in a
  // null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) {
    if (error) *error = "cannot create a scratch file in " + folder.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  ::unlink(name.data());
  return std::unique_ptr<ScratchFile>(new ScratchFile(descriptor, folder.string()));
}

std::string ScratchFile::failure(const char* action) const {
  // Saved first, as building the string below may change errno; zero is read_at()'s mark for a
  // file that ended early.
  const int error_number = errno;
  return std::string(action) + " a work file in the folder " + folder_ + " failed: " +
         (error_number != 0 ? std::strerror(error_number) : "the file ended before the bytes asked for");
}

ScratchFile::~ScratchFile() { ::close(descriptor_); }

bool ScratchFile::read_at(int64_t offset, void* buffer, int64_t count) const {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t got = ::pread(descriptor_, bytes, static_cast<size_t>(count), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = 0;  // the end of the file: no error of the system
    if (got <= 0) return false;
    bytes += got;
    offset += got;
    count -= got;
  }
  return true;
}

bool ScratchFile::write_at(int64_t offset, const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t put = ::pwrite(descriptor_, bytes, static_cast<size_t>(count), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = ENOSPC;  // nothing taken: no room for the bytes
    if (put <= 0) return false;
    bytes += put;
    offset += put;
    count -= put;
  }
  return true;
}

bool ScratchFile::truncate() { return ::ftruncate(descriptor_, 0) == 0; }

namespace {

// Fewer bytes than this per thread take less to bring into the file cache
// than to start the thread; the system is asked for this many at a time.
constexpr int64_t kCachedBytesPerThread = int64_t{4} << 20;

}  // namespace

bool ScratchFile::grow_cached(int64_t end, int threads) {
  if (!speed_trick_on(SpeedTrick::kFileGrowthHint)) return true;
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return false;
  const int64_t start = status.st_size;
  // A file that is long enough is left alone, since ftruncate() to a smaller end would cut off its
  // data.
  if (start >= end) return true;
  if (::ftruncate(descriptor_, end) != 0) return false;
  // One piece per full 4 MiB of growth, at least one and at most `threads`: 10 MiB with 8 threads
  // give 2 pieces, 1 MiB gives 1.
  const auto pieces = static_cast<size_t>(std::clamp<int64_t>((end - start) / kCachedBytesPerThread, 1, threads));
  return run_pieces(pieces, [this, start, end, pieces](size_t piece) {
    const int64_t from = start + piece_start(end - start, piece, pieces);
    const int64_t to = start + piece_start(end - start, piece + 1, pieces);
    // Advice only: where the system takes none, the pages come as written.
    for (int64_t offset = from; offset < to; offset += kCachedBytesPerThread)
      ::posix_fadvise(descriptor_, offset, std::min(kCachedBytesPerThread, to - offset), POSIX_FADV_WILLNEED);
  });
}

}  // namespace rt
