// The records a stratum's pass has written, read back by the steps that
// finish the stratum (the ATRISK counts, the tied-group sizes): from a group
// file, where they start at a byte offset, or from the group's record block,
// when the pass wrote them straight into it. Offsets are bytes from the
// stratum's first record; a failed file call ends the step (group_files.h).
#pragma once

#include <cstdint>

#include "utility_file.h"

class PassRecords {
 public:
  PassRecords(UtilityHandle file, double offset) : file_(file), offset_(offset) {}
  explicit PassRecords(const char* memory) : memory_(memory) {}

  // The next read starts `bytes` past the stratum's first record.
  void seek(int64_t bytes);
  // Reads the next record into `record`.
  void read(double* record, int64_t bytes);

 private:
  UtilityHandle file_ = nullptr;
  double offset_ = 0;
  const char* memory_ = nullptr;
  int64_t next_ = 0;
};
