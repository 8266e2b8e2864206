// A file written under a hidden temporary name beside its final path and
// renamed over that path only once it is complete and on disk. A write that
// fails (a full disk, a file-size limit, a folder in the way) or is never
// committed leaves an earlier file at the path as it was: after a failed
// write nothing more is written, and the commit refuses and removes the
// unfinished file. Only a file or a link gives way to the new file: a
// folder, a device or a pipe at the path is refused, and so is a file that
// the run reads (the program, a data set of the step: run_input_files.h),
// when the file is opened and again when it is put in place.
//
// The new file takes the mode that the process's umask gives a new file
// (0644 under the usual umask 022), whatever the mode of the file it
// replaces. While it is written its name is kept for removal should the run
// be interrupted (partial_files.h).
#pragma once

#include <cstdio>
#include <string>

#include "data/run_input_files.h"

namespace rt {

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path) : path_(std::move(path)) {}
  ~ReplacingFile() { discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Each returns the reason when it fails, else an empty text. A reason
  // names the file, its folder and the system's own reason:
  // "writing STATS.csv in the folder /data/out failed: No space left on device".
  std::string open();
  std::string write(const std::string& text);
  // Starts putting the bytes written so far on disk, without waiting: the
  // commit's sync of a large file then waits for its last part only.
  // Advice: a system that cannot start it leaves the sync all the work.
  void start_writeback();
  // Flushes, syncs, closes and renames the file over its path.
  std::string commit();
  // The two halves of a commit for a file put in place together with
  // others (replacing_file_batch.h): flushes and closes it without a sync,
  // then, once the caller has synced it, renames it over its path.
  std::string close_unsynced();
  std::string put_in_place();
  // Removes the unfinished file.
  void discard();
  // Why the file may not be put in place now: an input of the run is at
  // its path. Empty when it may. A file written across steps asks at each
  // step's end, while the step's inputs are known.
  std::string input_in_the_way() const { return why_input_in_the_way(path_); }

  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  std::string failure(const char* action, int error_number) const;
  std::string close_file(bool sync);

  std::string path_;
  std::string temporary_path_;
  std::FILE* file_ = nullptr;
  int kept_place_ = -1;  // in the table of partial files
  std::string failed_;   // the first write's failure: every later write and the commit give it
};

// Why a file cannot be written at the path (a folder, a device or a pipe is
// there, an input of the run, or its folder does not exist); empty when it
// can.
std::string why_not_replaceable(const std::string& path);

// Writes the text to the path through a ReplacingFile; the reason when it
// fails.
std::string replace_file(const std::string& path, const std::string& text);

}  // namespace rt
