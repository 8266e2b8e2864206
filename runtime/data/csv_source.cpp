#include "data/csv_source.h"

#include <unistd.h>

#include <cerrno>

namespace rt {

FileSource::~FileSource() { ::close(descriptor_); }

bool FileSource::read(int64_t offset, size_t count, ReadBuffer& buffer, std::string_view* bytes) const {
  char* room = buffer.room(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(descriptor_, room + done, count - done, offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // A file cut short while it is read ends the read as a failure, not as
    // the end of the data.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  *bytes = std::string_view(room, count);
  return true;
}

}  // namespace rt
