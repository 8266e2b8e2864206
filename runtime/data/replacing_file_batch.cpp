/*
 * add() leaves closed but unsynced hidden files in the batch, and commit() syncs, renames them in
 * the order added and syncs the folder. The folder descriptor marks a batch as begun and serves
 * both syncs.
 */
#include "data/replacing_file_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rt {

std::string ReplacingFileBatch::failure(const char* action, int error_number) const {
  return std::string(action) + " the files of the folder " + folder_ + " failed: " + std::strerror(error_number);
}

std::string ReplacingFileBatch::add(const std::string& name, const std::string& text) {
  if (folder_descriptor_ < 0) {
    folder_descriptor_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_descriptor_ < 0) return failure("writing", errno);
  }
  auto file = std::make_unique<ReplacingFile>(folder_ + "/" + name);
  std::string why = file->open();
  if (why.empty()) why = file->write(text);
  if (why.empty()) why = file->close_unsynced();
  // A file that failed is not kept: its destructor removes what is left of it, and the files added
  // before stay.
  if (why.empty()) files_.push_back(std::move(file));
  return why;
}

std::string ReplacingFileBatch::commit() {
  if (folder_descriptor_ < 0) return {};
  std::string why;
  if (!files_.empty() && syncfs(folder_descriptor_) != 0) {
    why = failure("syncing", errno);
    discard();
    return why;
  }
  for (const auto& file : files_) {
    // A refused file does not stop the others: if the second of three fails, the third is still
    // renamed and the second's reason returned.
    const std::string not_placed = file->put_in_place();
    if (why.empty()) why = not_placed;
  }
  files_.clear();
  if (fsync(folder_descriptor_) != 0 && why.empty()) why = failure("syncing", errno);
  ::close(folder_descriptor_);
  folder_descriptor_ = -1;
  return why;
}

void ReplacingFileBatch::discard() {
  files_.clear();  // each unfinished file removes itself
  if (folder_descriptor_ >= 0) ::close(folder_descriptor_);
  folder_descriptor_ = -1;
}

}  // namespace rt
