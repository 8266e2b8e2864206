/*
 * Lists the files the run reads by device and inode, under a mutex, so that a writer can learn
 * whether its target is one of them.
 */
#include "data/run_input_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "host/host.h"

namespace rt {

void RunInputFiles::note(FileIdentity file, std::string description, InputReach reach) {
  const std::lock_guard<std::mutex> hold(lock_);
  // Duplicates are kept: a file noted with both a step's and a longer reach is still found after
  // forget_step().
  inputs_.push_back({file, std::move(description), reach});
}

void RunInputFiles::forget_step() {
  const std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(inputs_, [](const Input& input) { return input.reach == InputReach::kStep; });
}

std::string RunInputFiles::input_at(const std::string& path) const {
  struct stat info {};
  // stat follows links, so a link to an input counts as that input; a path with no file yet gives
  // no objection.
  if (::stat(path.c_str(), &info) != 0) return {};
  const FileIdentity file{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  const std::lock_guard<std::mutex> hold(lock_);
  const auto found =
      std::find_if(inputs_.begin(), inputs_.end(), [&](const Input& input) { return input.file == file; });
  return found == inputs_.end() ? std::string() : found->description;
}

std::string why_input_in_the_way(const std::string& path) {
  Host* host = running_host();
  if (host == nullptr) return {};
  const std::string input = host->input_files().input_at(path);
  return input.empty() ? std::string() : path + " would replace " + input;
}

}  // namespace rt
