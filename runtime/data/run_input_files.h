// The files the run reads, known by their identity (device and inode), so
// that no output of the run replaces one of them: the program file for the
// whole run, and each data set for the step that reads it. An output's path
// is compared after its links are resolved, so neither another spelling of
// the name (another library on the same folder, another case of the name,
// a link) nor a file of another kind slips past. The step's data sets are
// forgotten when the step has put every output of its own in place.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "data/regular_file.h"

namespace rt {

enum class InputReach { kRun, kStep };

class RunInputFiles {
 public:
  // Notes a file the run has read, described for a message ("the program
  // file /data/lung.tolma").
  void note(FileIdentity file, std::string description, InputReach reach);
  // The step has ended: its data sets are no longer inputs.
  void forget_step();
  // The description of the input that the file at `path` is (its links
  // followed); empty when it is none or when nothing is at the path.
  std::string input_at(const std::string& path) const;

 private:
  struct Input {
    FileIdentity file;
    std::string description;
    InputReach reach;
  };
  mutable std::mutex lock_;  // outputs may be put in place off the step's thread
  std::vector<Input> inputs_;
};

// Why an output may not be written at `path`: "/data/lung.tolma would
// replace the program file /data/lung.tolma"; empty when the file there is no input of the
// running host's run (or no host runs).
std::string why_input_in_the_way(const std::string& path);

}  // namespace rt
