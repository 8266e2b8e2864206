#include "record_sort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <queue>
#include <string>

#include "chunk_workers.h"
#include "key_order.h"
#include "large_array.h"
#include "log.h"
#include "scratch_file.h"
#include "service_status.h"

namespace rt {
namespace {

// Records one sort orders at a time: larger inputs are sorted in runs of
// this size and merged.
std::atomic<int64_t> memory_budget{int64_t{256} << 20};

// The threads a sort in memory may use (THREADS and CPUCOUNT), and the
// fewest records worth sharing among them: one thread orders fewer in a
// few milliseconds, less than starting and waiting for the others takes
// on a busy machine.
std::function<int()> thread_source;
constexpr size_t kRecordsPerThreadedSort = size_t{1} << 17;

// Bytes moved per read or write of the buffered passes.
constexpr int64_t kBufferBytes = int64_t{1} << 20;

// Collects records and writes them to the output in large pieces.
class OutputWriter {
 public:
  OutputWriter(UtilityStream& output, int32_t record_length)
      : output_(output), capacity_(std::max<int64_t>(record_length, kBufferBytes)) {
    buffer_.reserve(static_cast<size_t>(capacity_));
  }
  HostStatus put(const uint8_t* record, int32_t length) {
    if (static_cast<int64_t>(buffer_.size()) + length > capacity_) {
      const HostStatus status = flush();
      if (status != kStatusOk) return status;
    }
    buffer_.insert(buffer_.end(), record, record + length);
    return kStatusOk;
  }
  HostStatus flush() {
    const HostStatus status = output_.write(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    buffer_.clear();
    return status;
  }

 private:
  UtilityStream& output_;
  int64_t capacity_;
  std::vector<uint8_t> buffer_;
};

// Reads one sorted run back record by record.
class RunReader {
 public:
  RunReader(const ScratchFile& file, int64_t offset, int64_t records, int32_t record_length, int64_t buffer_bytes)
      : file_(file), offset_(offset), left_(records), length_(record_length),
        per_fill_(std::max<int64_t>(1, buffer_bytes / record_length)) {}

  // Loads the next record; false at the end of the run or on a failed read.
  bool advance() {
    if (++index_ < filled_) return true;
    if (left_ == 0) return false;
    const int64_t n = std::min(left_, per_fill_);
    buffer_.resize(static_cast<size_t>(n * length_));
    if (!file_.read_at(offset_, buffer_.data(), n * length_)) {
      failed_ = true;
      return false;
    }
    offset_ += n * length_;
    left_ -= n;
    filled_ = n;
    index_ = 0;
    return true;
  }
  const uint8_t* current() const { return buffer_.data() + index_ * length_; }
  bool failed() const { return failed_; }

 private:
  const ScratchFile& file_;
  int64_t offset_;
  int64_t left_;
  int32_t length_;
  int64_t per_fill_;
  std::vector<uint8_t> buffer_;
  int64_t filled_ = 0;
  int64_t index_ = -1;
  bool failed_ = false;
};

// A stretch of records of the input: `count` records of `length` bytes
// from record `first`.
struct InputRecords {
  const UtilityStream& input;
  int64_t first;
  int64_t count;
  int32_t length;
};

// Hands the records to `use(records, index of the first, how many)` a
// buffer at a time, in input order.
template <class Use>
HostStatus for_each_piece(const InputRecords& in, std::vector<uint8_t>& buffer, Use use) {
  const int64_t per_piece = std::max<int64_t>(1, kBufferBytes / in.length);
  buffer.resize(static_cast<size_t>(std::min(per_piece, in.count) * in.length));
  for (int64_t i = 0; i < in.count; i += per_piece) {
    const int64_t n = std::min(per_piece, in.count - i);
    const HostStatus status = in.input.read_at((in.first + i) * in.length, buffer.data(), n * in.length);
    if (status != kStatusOk) return status;
    use(buffer.data(), i, n);
  }
  return kStatusOk;
}

// A record's key words (double_key_word, inverted for a descending key)
// and its place in the input, which settles ties so that the sort is stable.
template <size_t K>
struct KeyedRecord {
  std::array<uint64_t, K> words;
  int64_t index;
  // Word by word: comparing the arrays whole would go through memcmp,
  // which costs more than the few words themselves.
  bool operator<(const KeyedRecord& other) const {
    for (size_t k = 0; k < K; ++k)
      if (words[k] != other.words[k]) return words[k] < other.words[k];
    return index < other.index;
  }
};

// The records' places in key order. On the THREADS and CPUCOUNT threads
// each thread sorts a piece, and the pieces' heads are then merged into the
// order; the keys end in the record's place, so the order is the same
// however the records are shared out.
template <class Record>
LargeArray<int64_t> sorted_places(LargeArray<Record>& records) {
  const int threads = thread_source ? thread_source() : 1;
  const size_t count = records.size();
  LargeArray<int64_t> places(count);
  if (threads < 2 || count < kRecordsPerThreadedSort) {
    std::sort(records.begin(), records.end());
    for (size_t i = 0; i < count; ++i) places[i] = records[i].index;
    return places;
  }
  const auto pieces = static_cast<size_t>(threads);
  std::vector<size_t> next(pieces + 1);
  for (size_t i = 0; i <= pieces; ++i) next[i] = count * i / pieces;
  const std::vector<size_t> ends(next.begin() + 1, next.end());
  {
    ChunkWorkers workers(threads);
    for (size_t i = 0; i < pieces; ++i)
      workers.submit([&, i] { std::sort(records.begin() + next[i], records.begin() + ends[i]); });
    if (!workers.finish()) throw std::bad_alloc();
  }
  auto later = [&](size_t a, size_t b) { return records[next[b]] < records[next[a]]; };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
  for (size_t i = 0; i < pieces; ++i)
    if (next[i] < ends[i]) heads.push(i);
  for (size_t out = 0; !heads.empty(); ++out) {
    const size_t piece = heads.top();
    heads.pop();
    places[out] = records[next[piece]].index;
    if (++next[piece] < ends[piece]) heads.push(piece);
  }
  return places;
}

template <size_t K>
HostStatus sorted_by_words(const InputRecords& in, const std::vector<KeyField>& keys, std::vector<uint8_t>& buffer,
                           LargeArray<int64_t>& places) {
  LargeArray<KeyedRecord<K>> keyed(static_cast<size_t>(in.count));
  const HostStatus status = for_each_piece(in, buffer, [&](const uint8_t* records, int64_t first, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      KeyedRecord<K>& r = keyed[static_cast<size_t>(first + i)];
      for (size_t k = 0; k < K; ++k) {
        double value;
        std::memcpy(&value, records + i * in.length + keys[k].offset, sizeof value);
        r.words[k] = keys[k].descending ? ~double_key_word(value) : double_key_word(value);
      }
      r.index = first + i;
    }
  });
  if (status == kStatusOk) places = sorted_places(keyed);
  return status;
}

// Other key lists: the key fields of each record are copied side by side
// and sorted through the record order over those copies.
HostStatus sorted_by_fields(const InputRecords& in, const std::vector<KeyField>& keys, std::vector<uint8_t>& buffer,
                            LargeArray<int64_t>& places) {
  std::vector<KeyField> copied = keys;
  int32_t width = 0;
  for (KeyField& key : copied) {
    key.offset = width;
    width += key.length;
  }
  LargeArray<uint8_t> fields(static_cast<size_t>(in.count * width));
  const HostStatus status = for_each_piece(in, buffer, [&](const uint8_t* records, int64_t first, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      uint8_t* to = fields.data() + (first + i) * width;
      for (size_t k = 0; k < keys.size(); ++k)
        std::memcpy(to + copied[k].offset, records + i * in.length + keys[k].offset,
                    static_cast<size_t>(keys[k].length));
    }
  });
  if (status != kStatusOk) return status;
  const RecordOrder order(std::move(copied));
  places = LargeArray<int64_t>(static_cast<size_t>(in.count));
  for (int64_t i = 0; i < in.count; ++i) places[static_cast<size_t>(i)] = i;
  std::stable_sort(places.begin(), places.end(), [&](int64_t a, int64_t b) {
    return order.compare(fields.data() + a * width, fields.data() + b * width) < 0;
  });
  return kStatusOk;
}

// The input places of the records in key order. Up to three keys that are
// all doubles are sorted as words kept beside the places; other key lists
// through the record order.
HostStatus sorted_places_of(const InputRecords& in, const RecordOrder& order, std::vector<uint8_t>& buffer,
                            LargeArray<int64_t>& places) {
  const std::vector<KeyField>& keys = order.keys();
  const bool words = std::all_of(keys.begin(), keys.end(), [](const KeyField& k) { return k.kind == 1; });
  if (words && keys.size() == 1) return sorted_by_words<1>(in, keys, buffer, places);
  if (words && keys.size() == 2) return sorted_by_words<2>(in, keys, buffer, places);
  if (words && keys.size() == 3) return sorted_by_words<3>(in, keys, buffer, places);
  return sorted_by_fields(in, keys, buffer, places);
}

// Writes the records in key order through `put(bytes, count)`, a slice of
// at most `slice_records` records at a time. Each slice is gathered from a
// pass over the input that copies the records whose rank falls in it.
template <class Put>
HostStatus write_in_order(const InputRecords& in, const RecordOrder& order, int64_t slice_records, Put put) {
  std::vector<uint8_t> buffer;
  LargeArray<int64_t> rank;
  {
    LargeArray<int64_t> places;
    const HostStatus status = sorted_places_of(in, order, buffer, places);
    if (status != kStatusOk) return status;
    rank = LargeArray<int64_t>(places.size());
    for (size_t r = 0; r < places.size(); ++r) rank[static_cast<size_t>(places[r])] = static_cast<int64_t>(r);
  }
  slice_records = std::min(slice_records, in.count);
  LargeArray<uint8_t> slice(static_cast<size_t>(slice_records * in.length));
  for (int64_t from = 0; from < in.count; from += slice_records) {
    const int64_t to = std::min(in.count, from + slice_records);
    HostStatus status = for_each_piece(in, buffer, [&](const uint8_t* records, int64_t first, int64_t n) {
      for (int64_t i = 0; i < n; ++i) {
        const int64_t r = rank[static_cast<size_t>(first + i)];
        if (r >= from && r < to)
          std::memcpy(slice.data() + (r - from) * in.length, records + i * in.length, static_cast<size_t>(in.length));
      }
    });
    if (status == kStatusOk) status = put(slice.data(), (to - from) * in.length);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// Records in a slice: an eighth of the memory budget, so that the input of
// a whole run is read eight times at most. A sort whose output is its own
// input takes the whole run in one slice, read before any of it is written.
int64_t slice_records(int32_t length, bool output_is_input) {
  if (output_is_input) return INT64_MAX;
  return std::max<int64_t>(1, memory_budget.load() / 8 / length);
}

HostStatus sort_in_memory(const UtilityStream& input, int64_t count, int32_t length, const RecordOrder& order,
                          UtilityStream& output) {
  return write_in_order(InputRecords{input, 0, count, length}, order, slice_records(length, &input == &output),
                        [&](const uint8_t* bytes, int64_t n) { return output.write(bytes, n); });
}

// The sorted runs, one after another in a single scratch file.
struct Runs {
  std::unique_ptr<ScratchFile> file;
  std::vector<int64_t> records;  // records of each run, in input order
};

HostStatus write_sorted_runs(const UtilityStream& input, int64_t count, int32_t length, const RecordOrder& order,
                             int64_t run_records, Runs& runs) {
  std::string reason;
  runs.file = ScratchFile::create(&reason);
  if (runs.file == nullptr) {
    log_line(LogClass::kError, "sort: %s", reason.c_str());
    return kStatusFileSystemFailure;
  }
  for (int64_t first = 0; first < count; first += run_records) {
    const int64_t n = std::min(run_records, count - first);
    int64_t offset = first * length;
    const HostStatus status =
        write_in_order(InputRecords{input, first, n, length}, order, slice_records(length, false),
                       [&](const uint8_t* bytes, int64_t size) {
                         if (!runs.file->write_at(offset, bytes, size)) {
                           log_line(LogClass::kError, "sort: a run of %" PRId64 " records could not be written", n);
                           return kStatusFileSystemFailure;
                         }
                         offset += size;
                         return kStatusOk;
                       });
    if (status != kStatusOk) return status;
    runs.records.push_back(n);
  }
  return kStatusOk;
}

// Merges the runs; among equal keys the earlier run (earlier input) wins.
// The read buffers share the memory budget.
HostStatus merge_runs(const Runs& runs, int32_t length, const RecordOrder& order, UtilityStream& output) {
  const auto run_count = static_cast<int64_t>(runs.records.size());
  const int64_t buffer_bytes = std::min(kBufferBytes, memory_budget.load() / run_count);
  std::vector<std::unique_ptr<RunReader>> readers;
  int64_t offset = 0;
  for (int64_t records : runs.records) {
    readers.push_back(std::make_unique<RunReader>(*runs.file, offset, records, length, buffer_bytes));
    offset += records * length;
  }
  auto later = [&](size_t a, size_t b) {
    const int c = order.compare(readers[a]->current(), readers[b]->current());
    return c != 0 ? c > 0 : a > b;
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
  OutputWriter writer(output, length);
  auto take_next = [&](size_t r) {
    if (readers[r]->advance()) {
      heads.push(r);
      return kStatusOk;
    }
    if (!readers[r]->failed()) return kStatusOk;
    log_line(LogClass::kError, "sort: a run could not be read back");
    return kStatusFileSystemFailure;
  };
  for (size_t r = 0; r < readers.size(); ++r) {
    const HostStatus status = take_next(r);
    if (status != kStatusOk) return status;
  }
  while (!heads.empty()) {
    const size_t r = heads.top();
    heads.pop();
    HostStatus status = writer.put(readers[r]->current(), length);
    if (status == kStatusOk) status = take_next(r);
    if (status != kStatusOk) return status;
  }
  return writer.flush();
}

}  // namespace

int RecordOrder::compare(const uint8_t* a, const uint8_t* b) const {
  for (const KeyField& key : keys_) {
    int c;
    if (key.kind == 1) {
      double x, y;
      std::memcpy(&x, a + key.offset, sizeof x);
      std::memcpy(&y, b + key.offset, sizeof y);
      c = compare_double_keys(x, y);
    } else {
      c = compare_byte_keys(a + key.offset, b + key.offset, static_cast<size_t>(key.length));
    }
    if (c != 0) return key.descending ? -c : c;
  }
  return 0;
}

HostStatus sort_records(const UtilityStream& input, int64_t count, int32_t record_length,
                        const RecordOrder& order, UtilityStream& output) {
  if (count == 0) return kStatusOk;
  const int64_t run_records = std::max<int64_t>(1, memory_budget.load() / record_length);
  try {
    if (count <= run_records) return sort_in_memory(input, count, record_length, order, output);
    Runs runs;
    const HostStatus status = write_sorted_runs(input, count, record_length, order, run_records, runs);
    if (status != kStatusOk) return status;
    return merge_runs(runs, record_length, order, output);
  } catch (const std::bad_alloc&) {
    log_line(LogClass::kError, "sort: not enough memory for %" PRId64 " records of %d bytes", count,
             record_length);
    return kStatusFileSystemFailure;
  }
}

int64_t set_sort_memory_budget(int64_t bytes) { return memory_budget.exchange(std::max<int64_t>(bytes, 1)); }

void set_sort_thread_source(std::function<int()> source) { thread_source = std::move(source); }

}  // namespace rt
