#include "sort/record_sort.h"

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
#include <span>
#include <string>
#include <utility>

#include "threads/task_queue.h"
#include "sort/key_order.h"
#include "sort/records_in_place.h"
#include "memory/large_array.h"
#include "host/log.h"
#include "memory/scratch_file.h"
#include "host/service_status.h"

namespace rt {
namespace {

// The bytes a sort may hold for the keys and ranks of the records it
// orders at a time: larger inputs are sorted in runs of as many records
// and merged.
std::atomic<int64_t> memory_budget{kDefaultSortMemoryBytes};

// The threads a sort in memory may use (THREADS and CPUCOUNT), and the
// fewest records worth sharing among them: one thread orders fewer in
// about a millisecond, no more than starting and waiting for the others
// takes.
std::function<int()> thread_source;
constexpr size_t kRecordsPerThreadedSort = size_t{1} << 15;

int sort_threads() { return thread_source ? std::max(1, thread_source()) : 1; }

// An empty output takes sorted records of up to this many bytes in the
// memory they were gathered in (UtilityStream::hold), which saves writing
// them to its file, reading them back and emptying the file, for a block
// of memory at most this much larger.
constexpr int64_t kMostHeldBytes = int64_t{16} << 20;

// Bytes moved per read or write of the merge's buffered passes.
constexpr int64_t kBufferBytes = int64_t{256} << 10;

// Bytes read at a time by each thread of a pass over the input: a few
// dozen small pages, which a reading thread fills and uses while they are
// still in its cache. From kManyReadsBytes of input on, reads of
// kBufferBytes: the calls to the system then cost more than the pages of
// the larger buffers.
constexpr int64_t kPassReadBytes = int64_t{64} << 10;
constexpr int64_t kManyReadsBytes = int64_t{256} << 20;

// The fewest bytes of input worth a thread of their own in a pass over the
// input: reading fewer takes less than starting the thread.
constexpr int64_t kBytesPerThreadedRead = int64_t{4} << 20;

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
      failure_ = file_.failure("reading");
      return false;
    }
    offset_ += n * length_;
    left_ -= n;
    filled_ = n;
    index_ = 0;
    return true;
  }
  const uint8_t* current() const { return buffer_.data() + index_ * length_; }
  // Why the run could not be read back; empty while it can.
  const std::string& failure() const { return failure_; }

 private:
  const ScratchFile& file_;
  int64_t offset_;
  int64_t left_;
  int32_t length_;
  int64_t per_fill_;
  std::vector<uint8_t> buffer_;
  int64_t filled_ = 0;
  int64_t index_ = -1;
  std::string failure_;
};

// A stretch of records of the input: `count` records of `length` bytes
// from record `first`.
struct InputRecords {
  const UtilityStream& input;
  int64_t first;
  int64_t count;
  int32_t length;
};

// run_pieces for the sort, whose failures end it as out of memory.
void sort_pieces(size_t pieces, const std::function<void(size_t)>& task) {
  if (!run_pieces(pieces, task)) throw std::bad_alloc();
}

// The passes a sort makes over its input. The input is cut into one
// stretch of records per thread; each stretch is read on a thread of its
// own into a buffer of its own, kept for every pass. The buffers are read
// into whole and never zeroed first, and they are small enough to stay in
// the processor's cache between a read and the use of its records.
class InputPasses {
 public:
  InputPasses(const InputRecords& in, int threads)
      : in_(in),
        per_read_(std::max<int64_t>(
            1, (in.count * in.length < kManyReadsBytes ? kPassReadBytes : kBufferBytes) / in.length)) {
    const int64_t stretches = in.count * in.length / kBytesPerThreadedRead;
    const auto pieces = static_cast<size_t>(std::clamp<int64_t>(stretches, 1, threads));
    const auto longest = (in.count + static_cast<int64_t>(pieces) - 1) / static_cast<int64_t>(pieces);
    const int64_t records = std::min(per_read_, longest);
    for (size_t piece = 0; piece < pieces; ++piece)
      buffers_.push_back(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(records * in.length)));
  }

  // Hands every record to `use(records, index of the first, how many)`, a
  // buffer at a time, each stretch in input order. The stretches are read
  // side by side: `use` may only touch what belongs to the records handed
  // to it.
  template <class Use>
  HostStatus pass(Use use) {
    const size_t pieces = buffers_.size();
    std::vector<HostStatus> statuses(pieces, kStatusOk);
    sort_pieces(pieces, [&](size_t piece) {
      const int64_t from = piece_start(in_.count, piece, pieces);
      const int64_t to = piece_start(in_.count, piece + 1, pieces);
      uint8_t* buffer = buffers_[piece].get();
      for (int64_t i = from; i < to; i += per_read_) {
        const int64_t n = std::min(per_read_, to - i);
        statuses[piece] = in_.input.read_shared((in_.first + i) * in_.length, buffer, n * in_.length);
        if (statuses[piece] != kStatusOk) return;
        use(buffer, i, n);
      }
    });
    for (HostStatus status : statuses)
      if (status != kStatusOk) return status;
    return kStatusOk;
  }

 private:
  const InputRecords& in_;
  int64_t per_read_;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
};

// A record's place in key order. A run holds at most UINT32_MAX records.
using Rank = uint32_t;
constexpr int64_t kMostRunRecords = UINT32_MAX;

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

// Orders records that stand in input order by their key words, and then
// by input order, in passes that each place the records stably by one byte
// of one word, the least significant first. Bytes that are the same in
// every record take no pass, and neither does a last key that never falls
// along the input (a sequence number, say): among records equal in the keys
// before it, it orders them as the input does. Returns the records in
// order: `records` or `scratch`, which must hold as many.
template <size_t K>
KeyedRecord<K>* radix_sorted(std::span<KeyedRecord<K>> records, KeyedRecord<K>* scratch) {
  const size_t count = records.size();
  if (count < 2) return records.data();
  std::array<uint64_t, K> differing{};
  std::array<bool, K> rising;
  rising.fill(true);
  for (size_t i = 1; i < count; ++i)
    for (size_t k = 0; k < K; ++k) {
      differing[k] |= records[i].words[k] ^ records[0].words[k];
      rising[k] = rising[k] && records[i - 1].words[k] <= records[i].words[k];
    }
  size_t sorted_words = K;
  while (sorted_words > 0 && rising[sorted_words - 1]) --sorted_words;
  // The passes, least significant byte first, as a word and a shift.
  std::vector<std::pair<size_t, int>> passes;
  for (size_t k = sorted_words; k-- > 0;)
    for (int shift = 0; shift < 64; shift += 8)
      if (((differing[k] >> shift) & 0xFF) != 0) passes.emplace_back(k, shift);
  std::vector<std::array<size_t, 256>> starts(passes.size());
  for (const KeyedRecord<K>& r : records)
    for (size_t p = 0; p < passes.size(); ++p) ++starts[p][(r.words[passes[p].first] >> passes[p].second) & 0xFF];
  KeyedRecord<K>* from = records.data();
  KeyedRecord<K>* to = scratch;
  for (size_t p = 0; p < passes.size(); ++p) {
    size_t start = 0;
    for (size_t& bucket : starts[p]) start += std::exchange(bucket, start);
    const auto [k, shift] = passes[p];
    for (size_t i = 0; i < count; ++i) to[starts[p][(from[i].words[k] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  return from;
}

// Cuts the key order of the sorted pieces into as many stretches, each
// given by where it starts in every piece (the last entry: where the
// pieces end). The bounds between stretches are taken from an even sample
// of every piece, so that the stretches are of about one size whatever
// the order of the input.
template <class Record>
std::vector<std::vector<size_t>> stretch_starts(std::span<const Record> records, const std::vector<size_t>& starts) {
  constexpr size_t kSamplesPerPiece = 64;
  const size_t pieces = starts.size() - 1;
  std::vector<Record> sample;
  sample.reserve(pieces * kSamplesPerPiece);
  for (size_t j = 0; j < pieces; ++j)
    for (size_t k = 0; k < kSamplesPerPiece && starts[j] < starts[j + 1]; ++k)
      sample.push_back(records[starts[j] + (starts[j + 1] - starts[j]) * k / kSamplesPerPiece]);
  std::sort(sample.begin(), sample.end());
  std::vector<std::vector<size_t>> cuts(pieces + 1);
  cuts[0].assign(starts.begin(), starts.end() - 1);
  cuts[pieces].assign(starts.begin() + 1, starts.end());
  for (size_t s = 1; s < pieces; ++s) {
    const Record& bound = sample[sample.size() * s / pieces];
    for (size_t j = 0; j < pieces; ++j)
      cuts[s].push_back(static_cast<size_t>(
          std::lower_bound(records.begin() + starts[j], records.begin() + starts[j + 1], bound) - records.begin()));
  }
  return cuts;
}

// Gives each record its rank in key order. On the THREADS and CPUCOUNT
// threads each thread sorts a piece, and then merges one stretch of the
// order from every piece; the keys end in the record's place, so the order
// is the same however the records are shared out.
template <class Record>
void rank_sorted(std::span<Record> records, Rank* rank) {
  const int threads = sort_threads();
  const size_t count = records.size();
  if (threads < 2 || count < kRecordsPerThreadedSort) {
    std::sort(records.begin(), records.end());
    for (size_t r = 0; r < count; ++r) rank[records[r].index] = static_cast<Rank>(r);
    return;
  }
  const auto pieces = static_cast<size_t>(threads);
  std::vector<size_t> starts(pieces + 1);
  for (size_t i = 0; i <= pieces; ++i) starts[i] = static_cast<size_t>(piece_start(static_cast<int64_t>(count), i, pieces));
  sort_pieces(pieces, [&](size_t i) { std::sort(records.begin() + starts[i], records.begin() + starts[i + 1]); });
  const std::vector<std::vector<size_t>> cuts = stretch_starts(std::span<const Record>(records), starts);
  sort_pieces(pieces, [&](size_t stretch) {
    std::vector<size_t> next = cuts[stretch];
    const std::vector<size_t>& ends = cuts[stretch + 1];
    size_t out = 0;
    for (size_t j = 0; j < pieces; ++j) out += next[j] - starts[j];
    auto later = [&](size_t a, size_t b) { return records[next[b]] < records[next[a]]; };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
    for (size_t j = 0; j < pieces; ++j)
      if (next[j] < ends[j]) heads.push(j);
    for (; !heads.empty(); ++out) {
      const size_t j = heads.top();
      heads.pop();
      rank[records[next[j]].index] = static_cast<Rank>(out);
      if (++next[j] < ends[j]) heads.push(j);
    }
  });
}

// Ranks the records by up to three double keys, through their key words:
// radix sorted on the calling thread when `radix` (the work memory then
// holds a second copy of the keys after the first), else compared.
template <size_t K>
HostStatus rank_by_words(InputPasses& passes, const InputRecords& in, const std::vector<KeyField>& keys, void* work,
                         bool radix, Rank* rank) {
  const std::span<KeyedRecord<K>> keyed(static_cast<KeyedRecord<K>*>(work), static_cast<size_t>(in.count));
  const HostStatus status = passes.pass([&](const uint8_t* records, int64_t first, int64_t n) {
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
  if (status != kStatusOk) return status;
  if (radix) {
    const KeyedRecord<K>* sorted = radix_sorted(keyed, keyed.data() + keyed.size());
    for (size_t r = 0; r < keyed.size(); ++r) rank[sorted[r].index] = static_cast<Rank>(r);
  } else {
    rank_sorted(keyed, rank);
  }
  return kStatusOk;
}

// Other key lists: the records' places, followed by the key fields of each
// record copied side by side; the places are sorted through the record
// order over those copies.
int32_t copied_fields_width(const std::vector<KeyField>& keys) {
  int32_t width = 0;
  for (const KeyField& key : keys) width += key.length;
  return width;
}

// The key fields as they lie in the copies: side by side, in key order.
std::vector<KeyField> copied_fields(const std::vector<KeyField>& keys) {
  std::vector<KeyField> copied = keys;
  int32_t offset = 0;
  for (KeyField& key : copied) {
    key.offset = offset;
    offset += key.length;
  }
  return copied;
}

HostStatus rank_by_fields(InputPasses& passes, const InputRecords& in, const std::vector<KeyField>& keys, void* work,
                          Rank* rank) {
  std::vector<KeyField> copied = copied_fields(keys);
  const int32_t width = copied_fields_width(keys);
  const std::span<int64_t> places(static_cast<int64_t*>(work), static_cast<size_t>(in.count));
  uint8_t* fields = reinterpret_cast<uint8_t*>(places.data() + places.size());
  const HostStatus status = passes.pass([&](const uint8_t* records, int64_t first, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      uint8_t* to = fields + (first + i) * width;
      for (size_t k = 0; k < keys.size(); ++k)
        std::memcpy(to + copied[k].offset, records + i * in.length + keys[k].offset,
                    static_cast<size_t>(keys[k].length));
    }
  });
  if (status != kStatusOk) return status;
  const RecordOrder order(std::move(copied));
  for (int64_t i = 0; i < in.count; ++i) places[static_cast<size_t>(i)] = i;
  std::stable_sort(places.begin(), places.end(), [&](int64_t a, int64_t b) {
    return order.compare(fields + a * width, fields + b * width) < 0;
  });
  for (size_t r = 0; r < places.size(); ++r) rank[places[r]] = static_cast<Rank>(r);
  return kStatusOk;
}

// Up to three keys that are all doubles are sorted as words kept beside
// the places; other key lists through the record order.
size_t word_keys(const std::vector<KeyField>& keys) {
  const bool words = std::all_of(keys.begin(), keys.end(), [](const KeyField& k) { return k.kind == 1; });
  return words && !keys.empty() && keys.size() <= 3 ? keys.size() : 0;
}

// The bytes the key sort works in per record (besides its rank).
int64_t key_bytes_per_record(const RecordOrder& order) {
  switch (word_keys(order.keys())) {
    case 1: return sizeof(KeyedRecord<1>);
    case 2: return sizeof(KeyedRecord<2>);
    case 3: return sizeof(KeyedRecord<3>);
    default: return copied_fields_width(order.keys()) + static_cast<int64_t>(sizeof(int64_t));
  }
}

// Key sorts whose keys with a second copy of them take at most this many
// bytes are radix sorts on the calling thread, which at such sizes take
// less than sharing a comparison sort among threads; the copy's memory then
// serves the slices of the gather.
constexpr int64_t kMostRadixKeyBytes = int64_t{8} << 20;

// Whether `count` records are ranked by a radix sort: keys that are all
// doubles, whose two copies, with the ranks, fit both kMostRadixKeyBytes
// and the memory budget.
bool radix_sort_fits(int64_t count, const RecordOrder& order) {
  if (word_keys(order.keys()) == 0) return false;
  const int64_t bytes = 2 * count * key_bytes_per_record(order);
  return bytes <= kMostRadixKeyBytes && bytes + count * static_cast<int64_t>(sizeof(Rank)) <= memory_budget.load();
}

// Ranks the records in the `work` memory (key_bytes_per_record each, twice
// that for a radix sort).
HostStatus rank_records(InputPasses& passes, const InputRecords& in, const RecordOrder& order, void* work,
                        bool radix, Rank* rank) {
  const std::vector<KeyField>& keys = order.keys();
  switch (word_keys(keys)) {
    case 1: return rank_by_words<1>(passes, in, keys, work, radix, rank);
    case 2: return rank_by_words<2>(passes, in, keys, work, radix, rank);
    case 3: return rank_by_words<3>(passes, in, keys, work, radix, rank);
    default: return rank_by_fields(passes, in, keys, work, rank);
  }
}

// Writes the records in key order through `put(block, bytes, count)`, a
// slice at a time. The records are ranked first; each slice is then
// gathered by a pass over the input that copies the records whose rank
// falls in it. The ranks and the keys share one block, and a slice takes
// the memory the keys were sorted in together with the rest of the block's
// last page, so that the sort touches no more fresh memory than its keys
// and ranks need: memory touched anew costs more here than reading the
// input again from the system's file cache. With `one_slice` the block
// holds the whole input, gathered before any of it is written: for a sort
// into its own input, and for an output that keeps the slice in memory
// (`put` may then take the block with it).
// The ranks lie first in the work block, the keys after them on a word
// boundary.
int64_t rank_bytes_of(int64_t count) { return (count * static_cast<int64_t>(sizeof(Rank)) + 7) / 8 * 8; }

int64_t key_bytes_of(int64_t count, const RecordOrder& order, bool radix) {
  return count * key_bytes_per_record(order) * (radix ? 2 : 1);
}

uint8_t* rank_keys_of(const LargeBlock& work, int64_t count) {
  return static_cast<uint8_t*>(work.data()) + rank_bytes_of(count);
}

template <class Put>
HostStatus write_in_order(const InputRecords& in, const RecordOrder& order, bool one_slice, Put put) {
  const int64_t rank_bytes = rank_bytes_of(in.count);
  const bool radix = radix_sort_fits(in.count, order);
  const int64_t key_bytes = key_bytes_of(in.count, order, radix);
  const int64_t least_slice_bytes = one_slice ? in.count * in.length : in.length;
  const size_t work_bytes =
      LargeBlock::mapped_room(static_cast<size_t>(rank_bytes + std::max(key_bytes, least_slice_bytes)));
  LargeBlock work = LargeBlock::unzeroed(work_bytes);
  // A block for the whole input is mostly first written by the gather: two
  // kept threads map its pages meanwhile, one from the start, where the
  // keys are read and ranked, the other further on (a block kept from
  // earlier is mapped already).
  if (one_slice) work.map_in_background(work_bytes, 2);
  // A block kept from earlier may hold more than asked: the slices take all
  // of it, for fewer passes at no cost in fresh memory.
  const auto room = static_cast<int64_t>(work.room());
  const int64_t slice_records =
      one_slice ? in.count : std::clamp<int64_t>((room - rank_bytes) / in.length, 1, in.count);
  auto* rank = static_cast<Rank*>(work.data());
  auto* slice = static_cast<uint8_t*>(work.data()) + rank_bytes;
  InputPasses passes(in, sort_threads());
  HostStatus status = rank_records(passes, in, order, slice, radix, rank);
  if (status != kStatusOk) return status;
  for (int64_t from = 0; from < in.count; from += slice_records) {
    const int64_t to = std::min(in.count, from + slice_records);
    status = passes.pass([&](const uint8_t* records, int64_t first, int64_t n) {
      for (int64_t i = 0; i < n; ++i) {
        const int64_t r = rank[static_cast<size_t>(first + i)];
        if (r >= from && r < to)
          std::memcpy(slice + (r - from) * in.length, records + i * in.length, static_cast<size_t>(in.length));
      }
    });
    // Threads still mapping the block are done with it once it is written.
    work.end_background_mapping();
    if (status == kStatusOk) status = put(work, slice, (to - from) * in.length);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// Ranks the records in a block of their own, `work`: their ranks at its
// start, the keys sorted after them (rank_keys_of).
HostStatus rank_in_block(InputPasses& passes, const InputRecords& in, const RecordOrder& order, LargeBlock* work) {
  const int64_t rank_bytes = rank_bytes_of(in.count);
  const bool radix = radix_sort_fits(in.count, order);
  *work = LargeBlock::unzeroed(LargeBlock::mapped_room(static_cast<size_t>(rank_bytes + key_bytes_of(in.count, order, radix))));
  return rank_records(passes, in, order, rank_keys_of(*work, in.count), radix, static_cast<Rank*>(work->data()));
}

// Writes the records in key order straight into the output's pieces of
// memory, readied for them (UtilityStream::placeable): once the records
// are ranked, one pass over the input on the threads places each record
// at its rank. Gathering slices instead reads the whole input once more
// for every slice, and copies each record through the slice as well.
HostStatus place_in_order(const InputRecords& in, const RecordOrder& order, UtilityStream& output) {
  InputPasses passes(in, sort_threads());
  LargeBlock work;
  HostStatus status = rank_in_block(passes, in, order, &work);
  if (status != kStatusOk) return status;
  const auto* rank = static_cast<const Rank*>(work.data());
  status = passes.pass([&](const uint8_t* records, int64_t first, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
      output.place_at(int64_t{rank[static_cast<size_t>(first + i)]} * in.length, records + i * in.length, in.length);
  });
  if (status == kStatusOk) output.end_placing(in.count * in.length);
  return status;
}

// Sorts a stream whose records lie in its pieces of memory into itself:
// once they are ranked, each moves to its rank within those pieces
// (records_in_place.h), the memory its key was sorted in holding the
// record bound for each place. No second copy of the records is made.
HostStatus sort_in_place(const InputRecords& in, const RecordOrder& order, UtilityStream& stream) {
  InputPasses passes(in, sort_threads());
  LargeBlock work;
  const HostStatus status = rank_in_block(passes, in, order, &work);
  if (status != kStatusOk) return status;
  auto* from = reinterpret_cast<Rank*>(rank_keys_of(work, in.count));
  return move_records_to_ranks(stream, in.count, in.length, static_cast<const Rank*>(work.data()), from,
                               sort_threads());
}

// The records one run may hold: their keys and ranks within the budget.
int64_t run_records(const RecordOrder& order) {
  const int64_t per_record = key_bytes_per_record(order) + static_cast<int64_t>(sizeof(Rank));
  return std::clamp<int64_t>(memory_budget.load() / per_record, 1, kMostRunRecords);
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
        write_in_order(InputRecords{input, first, n, length}, order, false,
                       [&](const LargeBlock&, const uint8_t* bytes, int64_t size) {
                         if (!runs.file->write_at(offset, bytes, size)) {
                           log_text(LogClass::kError, "sort: " + runs.file->failure("writing"));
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
    if (readers[r]->failure().empty()) return kStatusOk;
    log_text(LogClass::kError, "sort: " + readers[r]->failure());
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
  try {
    HostStatus status = input.settle();
    if (status != kStatusOk) return status;
    const int64_t per_run = run_records(order);
    // A sort into its own input holds the whole input, within the budget.
    const bool output_is_input = &input == &output;
    const bool in_one_run = count <= per_run && (!output_is_input || count <= memory_budget.load() / record_length);
    // A stream sorted into itself from its start, its records in its
    // pieces of memory, moves them within those pieces.
    if (output_is_input && count <= per_run && output.position() == 0 && output.placeable(count * record_length))
      return sort_in_place(InputRecords{input, 0, count, record_length}, order, output);
    const bool held = in_one_run && !output_is_input && output.empty() &&
                      count * record_length <= std::min(kMostHeldBytes, memory_budget.load());
    // An output kept in memory writes nothing to its file.
    if (!held) status = output.prepare_write(count * record_length, sort_threads());
    if (status != kStatusOk) return status;
    if (in_one_run && !held && !output_is_input && output.placeable(count * record_length))
      return place_in_order(InputRecords{input, 0, count, record_length}, order, output);
    if (in_one_run) {
      return write_in_order(InputRecords{input, 0, count, record_length}, order, output_is_input || held,
                            [&](LargeBlock& work, const uint8_t* bytes, int64_t n) {
                              if (!held) return output.write(bytes, n);
                              output.hold(std::move(work), bytes, n);
                              return kStatusOk;
                            });
    }
    Runs runs;
    status = write_sorted_runs(input, count, record_length, order, per_run, runs);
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
