#include "data/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "data/partial_files.h"

namespace rt {
namespace {

// Names tried for the hidden file before giving up: each is new with
// overwhelming odds, so more than a few taken means something else is wrong.
constexpr int kNameAttempts = 100;
constexpr char kNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

// Creates a new hidden file ".NAME.XXXXXX" beside `final_path`, open for
// writing. It is created with the mode 0666 that the umask then narrows,
// as any new file, where mkstemp would make it 0600 whatever the umask.
int create_hidden_file(const std::filesystem::path& final_path, std::string* created) {
  std::random_device source;
  std::uniform_int_distribution<size_t> letter(0, sizeof kNameLetters - 2);
  std::string hidden_name = ".";
  hidden_name.append(final_path.filename().string()).append(".");
  const std::string stem = (final_path.parent_path() / hidden_name).string();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = stem;
    for (int k = 0; k < 6; ++k) name += kNameLetters[letter(source)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *created = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string why_not_replaceable(const std::string& path) {
  const std::filesystem::path final_path(path);
  // Only a file (or a link, which the new file replaces) gives way: a
  // folder, a device or a pipe at the path is never replaced.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(final_path, ec);
  if (std::filesystem::is_directory(status)) return path + " is a folder";
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_symlink(status))
    return path + " is not a regular file";
  const std::string folder = folder_of(final_path);
  if (!std::filesystem::is_directory(folder, ec)) return "the folder " + folder + " does not exist";
  return why_input_in_the_way(path);
}

std::string ReplacingFile::failure(const char* action, int error_number) const {
  const std::filesystem::path final_path(path_);
  return std::string(action) + " " + final_path.filename().string() + " in the folder " + folder_of(final_path) +
         " failed: " + std::strerror(error_number);
}

std::string ReplacingFile::open() {
  if (file_ != nullptr) return "the file " + path_ + " is already open";
  if (std::string why = why_not_replaceable(path_); !why.empty()) return why;
  std::string created;
  const int fd = create_hidden_file(path_, &created);
  if (fd < 0) return failure("creating", errno);
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const int error_number = errno;
    ::close(fd);
    ::unlink(created.c_str());
    return failure("writing", error_number);
  }
  temporary_path_ = created;
  kept_place_ = keep_partial_file(temporary_path_);
  failed_.clear();
  return {};
}

std::string ReplacingFile::write(const std::string& text) {
  if (file_ == nullptr) return failed_.empty() ? "the file " + path_ + " is not open for writing" : failed_;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    failed_ = failure("writing", errno);
    // What was written is of no use, and on a full disk its room is wanted.
    discard();
  }
  return failed_;
}

void ReplacingFile::start_writeback() {
  if (file_ == nullptr || std::fflush(file_) != 0) return;
  ::sync_file_range(fileno(file_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::string ReplacingFile::close_file(bool sync) {
  if (file_ == nullptr) return failed_.empty() ? "the file " + path_ + " is not open for writing" : failed_;
  const bool written = std::fflush(file_) == 0 && (!sync || fsync(fileno(file_)) == 0);
  const int write_error = errno;
  const bool closed = std::fclose(file_) == 0;
  const int close_error = errno;
  file_ = nullptr;
  if (!written || !closed) {
    failed_ = failure("writing", written ? close_error : write_error);
    discard();
    return failed_;
  }
  return {};
}

std::string ReplacingFile::commit() {
  if (std::string why = close_file(true); !why.empty()) return why;
  return put_in_place();
}

std::string ReplacingFile::close_unsynced() { return close_file(false); }

std::string ReplacingFile::put_in_place() {
  if (file_ != nullptr || temporary_path_.empty())
    return failed_.empty() ? "the file " + path_ + " is not written" : failed_;
  // An input read since the file was opened is no more replaced than one
  // read before.
  if (std::string why = input_in_the_way(); !why.empty()) {
    failed_ = why;
    discard();
    return failed_;
  }
  if (std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    failed_ = failure("completing", errno);
    discard();
    return failed_;
  }
  release_partial_file(kept_place_);
  kept_place_ = -1;
  temporary_path_.clear();
  return {};
}

void ReplacingFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  temporary_path_.clear();
  release_partial_file(kept_place_);
  kept_place_ = -1;
}

std::string replace_file(const std::string& path, const std::string& text) {
  ReplacingFile file(path);
  std::string why = file.open();
  if (why.empty()) why = file.write(text);
  if (why.empty()) why = file.commit();
  return why;
}

}  // namespace rt
