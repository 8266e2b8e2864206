// Files of one folder that replace their targets together: each is written
// whole under its hidden name beside its target and closed as it comes
// (replacing_file.h); commit() then makes all of them durable with one sync
// of their file system, where a sync of each file would cost a flush of
// the disk apiece (a run of thousands of BY groups writes tens of thousands
// of table files), and only then renames each over its target and syncs
// the folder, so that the renames last too. Until its commit, and for good
// when a write or the sync fails, every target keeps its earlier file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/replacing_file.h"

namespace rt {

class ReplacingFileBatch {
 public:
  explicit ReplacingFileBatch(std::string folder) : folder_(std::move(folder)) {}
  ~ReplacingFileBatch() { discard(); }
  ReplacingFileBatch(const ReplacingFileBatch&) = delete;
  ReplacingFileBatch& operator=(const ReplacingFileBatch&) = delete;

  // Writes the text into the hidden file of the folder's file `name` and
  // closes it; the reason when that fails (the earlier file stays).
  std::string add(const std::string& name, const std::string& text);
  // Syncs the files written since the last commit, renames each over its
  // target and syncs the folder; the first reason when any of it fails. A
  // failed sync removes every file of the batch.
  std::string commit();
  // Removes the files not yet put in place.
  void discard();

 private:
  std::string failure(const char* action, int error_number) const;

  std::string folder_;
  // Open from the first file of a batch to its commit: the sync reports
  // every write-back error of the file system since it was opened.
  int folder_descriptor_ = -1;
  std::vector<std::unique_ptr<ReplacingFile>> files_;
};

}  // namespace rt
