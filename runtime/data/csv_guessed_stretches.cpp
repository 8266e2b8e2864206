#include "data/csv_guessed_stretches.h"

#include <algorithm>
#include <cstring>

namespace rt {
namespace {

// Bytes read past a stretch's fixed end to find the line feed that ends it,
// doubled while the record there runs on beyond them: a few records' worth,
// read twice (once by each of the two stretches beside the cut).
constexpr int64_t kFirstOverreach = 4096;

// The position in `bytes` just past the first line feed at or after `from`,
// or npos.
size_t past_line_feed(std::string_view bytes, size_t from) {
  if (from >= bytes.size()) return std::string_view::npos;
  const void* feed = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
  return feed == nullptr ? std::string_view::npos : static_cast<const char*>(feed) - bytes.data() + 1;
}

}  // namespace

bool GuessedStretches::read(size_t k, ReadBuffer& buffer, std::string_view* bytes, int64_t* offset) const {
  const int64_t from = k == 0 ? begin_ : search_from(k);
  const bool last = k + 1 >= count();
  // The search for the next stretch's start begins here, inside what is read.
  const int64_t next_from = last ? end_ : search_from(k + 1);
  for (int64_t overreach = kFirstOverreach;; overreach *= 2) {
    const int64_t to = last ? end_ : std::min(end_, next_from + overreach);
    std::string_view read;
    if (!source_.read(from, static_cast<size_t>(to - from), buffer, &read)) return false;
    const size_t own = static_cast<size_t>(next_from - from);  // bytes before the next search
    size_t start = 0;
    if (k != 0) {
      start = past_line_feed(read.substr(0, own), 0);
      if (start == std::string_view::npos) {  // no line feed of its own: nothing to read
        *bytes = {};
        *offset = next_from;
        return true;
      }
    }
    size_t stop = last ? read.size() : past_line_feed(read, own);
    if (stop == std::string_view::npos) {
      if (to < end_) continue;  // the record at the cut runs on: read further
      stop = read.size();
    }
    *bytes = read.substr(start, stop - start);
    *offset = from + static_cast<int64_t>(start);
    return true;
  }
}

bool has_odd_quotes(std::string_view bytes) {
  bool odd = false;
  if (bytes.empty()) return odd;  // an empty view may have no data to search
  for (const char* at = bytes.data(), *end = at + bytes.size();;) {
    const void* quote = std::memchr(at, '"', static_cast<size_t>(end - at));
    if (quote == nullptr) return odd;
    odd = !odd;
    at = static_cast<const char*>(quote) + 1;
  }
}

}  // namespace rt
