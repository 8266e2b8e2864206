/*
 * Hands back stored records in sequence, from the group file when memory_ is null, else from
 * memory.
 */
#include "dataprep/pass_records.h"

#include <cstring>

#include "dataprep/group_files.h"

void PassRecords::seek(int64_t bytes) {
  // Only the file position needs offset_ added; next_ counts from memory_ itself.
  if (memory_ == nullptr)
    seek_group_file(file_, offset_ + static_cast<double>(bytes));
  else
    next_ = bytes;
}

void PassRecords::read(double* record, int64_t bytes) {
  if (memory_ == nullptr) {
    read_group_file(file_, record, bytes);
    return;
  }
  std::memcpy(record, memory_ + next_, static_cast<size_t>(bytes));
  next_ += bytes;
}
