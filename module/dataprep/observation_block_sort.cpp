// Sorting the observation records held in the group's record block
// (observation_block.h), on the fit's worker threads.
//
// Each record gets an 8-byte place: a 32-bit key cut from its time word
// above its index; the read of the records wrote the time words into the
// places. The places are sorted (put into buckets by a prefix of
// their keys, each bucket sorted on a thread), and runs of equal keys, when
// the key is not the whole word, are ordered by the records' whole words.
// The places then become the permutation. The records move in place, in
// two rounds on the threads: into regions of consecutive destinations, a
// few for each thread, each small enough for its part of the permutation to
// stay in the cache; then within each region to their places, along the
// permutation's cycles, the records a few steps ahead fetched while the
// cycle goes on. Every piece of work has one result whichever thread does
// it, so the order is the same on any number of threads.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "dataprep/observation_block.h"
#include "frontend/ground/procedure_state.h"
#include "host/fit_workers.h"
#include "host/pools.h"
#include "missing_values.h"

namespace {

// Records of one piece of the passes over the records or the places.
constexpr int64_t kChunkRecords = 1 << 16;
// The places are sorted in buckets by the first kPrefixBits bits of their
// keys: at most kMostSortBuckets buckets of kSortBucketPlaces places or
// more.
constexpr int32_t kPrefixBits = 16;
constexpr int32_t kPrefixes = 1 << kPrefixBits;
constexpr int32_t kMostSortBuckets = 256;
constexpr int64_t kSortBucketPlaces = 4096;
constexpr size_t kCacheLine = 64;
// The places ahead of a bucket's front that are fetched as it moves on.
constexpr int64_t kPlacesAhead = 16;
// The places sent to their buckets at once (see partition_places).
constexpr int64_t kPlacesAtOnce = 4;
// The places are sorted by up to kMostRadixBits of their bits at a time,
// as many as leave about kPlacesForDigit places to a digit; a range of
// kShortPlaces places or fewer is sorted by comparisons.
constexpr int32_t kMostRadixBits = 10;
constexpr int32_t kRadixDigits = 1 << kMostRadixBits;
constexpr int64_t kPlacesForDigit = 16;
constexpr int64_t kShortPlaces = 64;
// Regions of the permutation for each thread, at the least.
constexpr int32_t kRegionsForThread = 2;
// A region holds at most 2^kWalkRegionShift records: the places its cycles
// visit (4 bytes a record) stay in a thread's share of the cache, and the
// regions stay few enough that the records left over after their trades,
// which one thread carries, are few.
constexpr int32_t kWalkRegionShift = 18;
// At most 2^kMostRegionBits regions, whose trades take regions x regions
// counts.
constexpr int32_t kMostRegionBits = 10;
// The steps along a cycle that a record is fetched before it moves.
constexpr int32_t kWalkLookahead = 8;

// The step's threads, each claiming items of one piece of work in turn;
// `work(item, thread)` is told which of the `threads` it runs on, so that
// it may use scratch of that thread's own.
struct BlockThreads {
  FitWorkers** workers;
  HostPool* pool;
  int32_t threads;

  template <class Work>
  void share(int64_t items, const Work& work) const {
    struct Job {
      const Work* work;
      int64_t items;
      std::atomic<int64_t> next_item;
      std::atomic<int32_t> next_thread;
    };
    Job job{&work, items, {0}, {0}};
    auto claim = [](SharedFitWork& share) {
      auto& job = *static_cast<Job*>(share.job);
      const int32_t thread = job.next_thread.fetch_add(1);
      for (int64_t item; (item = job.next_item.fetch_add(1)) < job.items;) (*job.work)(item, thread);
    };
    if (threads == 1 || items <= 1) {
      SharedFitWork alone{&job, {false}};
      claim(alone);
      return;
    }
    share_fit_work(workers, pool, claim, &job, std::min(threads - 1, helpers_for_items(items)));
  }
};

int64_t chunk_count(int64_t count) { return (count + kChunkRecords - 1) / kChunkRecords; }

// The regions of the permutation, which the threads bring their records
// into before each region's records move to their places, hold 2^shift
// records: a few regions for each thread (one region when one thread works
// on no more than a region's records), none above 2^kWalkRegionShift
// records unless the regions would be more than 2^kMostRegionBits.
int32_t record_region_shift(int64_t count, int32_t threads) {
  const auto count_bits = static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(count - 1)));
  const int32_t for_threads =
      threads == 1 ? count_bits
                   : count_bits - static_cast<int32_t>(std::bit_width(
                                      static_cast<uint64_t>(kRegionsForThread * threads - 1)));
  return std::max({0, count_bits - kMostRegionBits, std::min(kWalkRegionShift, for_threads)});
}
int64_t record_region_count(int64_t count, int32_t shift) { return ((count - 1) >> shift) + 1; }

// Fetches every cache line of the record of `bytes` at `record`, to be
// written when kForWriting is 1.
template <int kForWriting>
void prefetch_record(const char* record, size_t bytes) {
  for (size_t line = 0; line < bytes; line += kCacheLine) __builtin_prefetch(record + line, kForWriting);
  __builtin_prefetch(record + bytes - 1, kForWriting);
}

// Moves the places [heads[0], heads[buckets]) of `places` into their
// buckets, bucket b from heads[b] to heads[b + 1], that `bucket_of` tells;
// `fronts` (room for `buckets`) ends as heads[1..buckets]. In each round
// every place of a bucket not yet filled is swapped with the place at the
// front of its own bucket, which is then filled one place further, and
// the place it gets back waits for the next round: every swap fills a
// place for good, and a few places read at once keep the swaps' reads
// from waiting on one another (the swaps never reach the places read
// ahead: a front of another bucket lies outside the bucket, and the
// bucket's own front is at or before the place swapped).
template <class BucketOf>
void partition_places(uint64_t* places, const int64_t* heads, int64_t* fronts, int32_t buckets,
                      const BucketOf& bucket_of) {
  std::copy(heads, heads + buckets, fronts);
  // Sends the place at `k` to the front of bucket `to`, which has room for it.
  const auto send = [&](int64_t k, int32_t to) {
    assert(fronts[to] < heads[to + 1]);
    std::swap(places[k], places[fronts[to]++]);
  };
  const auto unfilled_places = [&] {
    int64_t unfilled = 0;
    for (int32_t b = 0; b < buckets; ++b) unfilled += heads[b + 1] - fronts[b];
    return unfilled;
  };
  for (int64_t unfilled = unfilled_places(); unfilled > 0;) {
    for (int32_t b = 0; b < buckets; ++b) {
      const int64_t end = heads[b + 1];
      int64_t k = fronts[b];
      for (; k + kPlacesAtOnce <= end; k += kPlacesAtOnce) {
        int32_t to[kPlacesAtOnce];
        for (int64_t i = 0; i < kPlacesAtOnce; ++i) to[i] = bucket_of(places[k + i]);
        for (int64_t i = 0; i < kPlacesAtOnce; ++i) {
          // The bucket's places a few lines on are fetched before the swaps reach them.
          __builtin_prefetch(places + fronts[to[i]] + kPlacesAhead, 1);
          send(k + i, to[i]);
        }
      }
      for (; k < end; ++k) send(k, bucket_of(places[k]));
    }
    // Every round fills places.
    [[maybe_unused]] const int64_t before = unfilled;
    unfilled = unfilled_places();
    assert(unfilled < before);
  }
}

// Sorts the distinct values [first, last) in place: by the highest bits
// that vary among them, into a bucket for each digit they make, then each
// bucket the same way; a short range by comparisons.
void radix_sort_places(uint64_t* first, uint64_t* last) {
  const int64_t count = last - first;
  if (count <= kShortPlaces) {
    std::sort(first, last);
    return;
  }
  uint64_t all = ~uint64_t{0}, any = 0;
  for (const uint64_t* place = first; place != last; ++place) {
    all &= *place;
    any |= *place;
  }
  const uint64_t varying = any & ~all;
  // Distinct values differ in some bit.
  assert(varying != 0);
  const int32_t bits =
      std::min(kMostRadixBits, static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(count / kPlacesForDigit))));
  const int32_t digits = 1 << bits;
  const int32_t shift = std::max(0, 63 - std::countl_zero(varying) - (bits - 1));
  const auto digit = [shift, digits](uint64_t place) { return static_cast<int32_t>((place >> shift) & (digits - 1)); };
  int64_t heads[kRadixDigits + 1] = {};
  for (const uint64_t* place = first; place != last; ++place) ++heads[digit(*place) + 1];
  for (int32_t d = 0; d < digits; ++d) heads[d + 1] += heads[d];
  int64_t fronts[kRadixDigits];
  partition_places(first, heads, fronts, digits, digit);
  for (int32_t d = 0; d < digits; ++d) radix_sort_places(first + heads[d], first + heads[d + 1]);
}

// A record's 32-bit key: its stratum's place in the list in the top bits
// (none without strata), then `time_bits` bits of its time: the time word's
// `width` bits from `shift` up, the highest of those that vary among the
// times, and all ones for a missing time. When every bit that varies is
// kept below the top one, the key orders the records as the whole word
// does (`whole`).
struct KeyCut {
  int32_t time_bits = 32;
  int32_t shift = 0;
  int32_t width = 0;
  bool whole = true;

  uint32_t key(uint64_t word, uint32_t stratum) const {
    const uint64_t time = word == ~uint64_t{0} ? (uint64_t{1} << time_bits) - 1
                                               : (word >> shift) & ((uint64_t{1} << width) - 1);
    return static_cast<uint32_t>(uint64_t{stratum} << time_bits | time);
  }
  // The first kPrefixBits bits of a place's key.
  static int32_t prefix(uint64_t place) { return static_cast<int32_t>(place >> (64 - kPrefixBits)); }
};

// The arrays of the sort, from the group pool.
struct SortRoom {
  uint64_t* places;              // one a record
  char* held;                    // two records' room for each thread
  uint32_t* prefix_counts;       // kPrefixes for each thread
  uint8_t* bucket_of_prefix;     // kPrefixes
  int64_t* heads;                // a bucket's front, kMostSortBuckets + 1
  int32_t* run_starts;           // one a chunk of places
  int64_t* region_starts;        // regions x (regions + 1)
  int64_t* region_fronts;        // regions x regions
  int64_t* region_cursors;       // regions
};

class BlockSort {
 public:
  BlockSort(PreparedData* data, int32_t count, int32_t strata, const BlockThreads& threads, const SortRoom& room)
      : data_(data),
        count_(count),
        stratum_bits_(static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(strata - 1)))),
        threads_(threads),
        room_(room),
        places_(room.places),
        bytes_(static_cast<size_t>(data->record_bytes)),
        block_(static_cast<char*>(data->stratum_block)) {}

  void sort_places();
  void move_records();

 private:
  const double* time_of(int64_t index) const {
    return reinterpret_cast<const double*>(record(index)) + data_->time_slot;
  }
  uint64_t word(int64_t index) const { return descending_time_word(*time_of(index)); }
  char* record(int64_t index) const { return block_ + index * bytes_; }
  // Puts the carried record and its destination into `slot`; the record
  // and destination the slot held are carried on.
  void trade_with_slot(int64_t slot, char*& carried, char*& displaced, uint32_t& carried_to,
                       uint32_t* destination) const {
    std::memcpy(displaced, record(slot), bytes_);
    std::memcpy(record(slot), carried, bytes_);
    std::swap(carried, displaced);
    std::swap(carried_to, destination[slot]);
  }
  KeyCut cut_keys() const;
  void order_runs_by_whole_words();
  void order_run(int64_t start, int64_t end);
  int32_t make_sort_buckets();
  void distribute_places(const KeyCut& cut, int32_t buckets);
  template <class BucketOf, class EndOf>
  void distribute(uint32_t* destination, int64_t first, int64_t last, int64_t* fronts, const BucketOf& bucket_of,
                  const EndOf& end_of, char* held) const;
  void distribute_to_regions(uint32_t* destination, int32_t region_shift);
  void carry_leftovers(uint32_t* destination, int32_t region_shift, int64_t* left) const;
  void move_within(uint32_t* from, int64_t begin, int64_t end, char* held) const;

  uint32_t stratum(int64_t index) const { return stratum_bits_ == 0 ? 0 : data_->held_strata[index]; }

  PreparedData* data_;
  int64_t count_;
  int32_t stratum_bits_;
  BlockThreads threads_;
  SortRoom room_;
  uint64_t* places_;
  size_t bytes_;
  char* block_;
};

// The cut of the keys from the time words in the places. The bits that
// vary among the numbers' words decide it: all of them, with the bits above
// them up to one bit fewer than the key has for the time, when they fit in
// that many, else as many of the highest as it has.
KeyCut BlockSort::cut_keys() const {
  std::atomic<uint64_t> all_of{~uint64_t{0}}, any_of{0};
  threads_.share(chunk_count(count_), [&](int64_t chunk, int32_t) {
    uint64_t all = ~uint64_t{0}, any = 0;
    for (int64_t k = chunk * kChunkRecords, end = std::min(count_, k + kChunkRecords); k < end; ++k) {
      const uint64_t w = places_[k];
      // The word the read wrote is the record's.
      assert(w == word(k));
      if (w == ~uint64_t{0}) continue;
      all &= w;
      any |= w;
    }
    all_of.fetch_and(all);
    any_of.fetch_or(any);
  });
  const uint64_t varying = any_of.load() & ~all_of.load();
  KeyCut cut;
  cut.time_bits = 32 - stratum_bits_;
  const int32_t low = varying == 0 ? 0 : std::countr_zero(varying);
  const int32_t high = varying == 0 ? 0 : 63 - std::countl_zero(varying);
  cut.whole = high - low < cut.time_bits - 1;
  cut.width = cut.whole ? cut.time_bits - 1 : cut.time_bits;
  cut.shift = std::max(0, high + 1 - cut.width);
  return cut;
}

// Places [start, end) of equal keys, of one stratum, are ordered by the
// records' whole words, input order among equal words: most runs are of
// equal times, in order already.
void BlockSort::order_run(int64_t start, int64_t end) {
  const auto index = [](uint64_t place) { return static_cast<uint32_t>(place); };
  bool ordered = true;
  for (int64_t k = start + 1; k < end && ordered; ++k) ordered = word(index(places_[k - 1])) <= word(index(places_[k]));
  if (ordered) return;
  std::sort(places_ + start, places_ + end, [&](uint64_t a, uint64_t b) {
    const uint64_t word_a = word(index(a)), word_b = word(index(b));
    return word_a != word_b ? word_a < word_b : index(a) < index(b);
  });
}

// Each chunk of places orders the runs that start in it; its last run may
// reach into the chunks after it, up to the first run that one of them
// starts. Where the runs start is found first, while no place moves, so
// that no thread reads the places another is ordering.
void BlockSort::order_runs_by_whole_words() {
  int32_t* run_starts = room_.run_starts;
  const auto key = [this](int64_t k) { return places_[k] >> 32; };
  const int64_t chunks = chunk_count(count_);
  const auto chunk_end = [&](int64_t chunk) { return std::min(count_, (chunk + 1) * kChunkRecords); };
  threads_.share(chunks, [&](int64_t chunk, int32_t) {
    int64_t k = chunk * kChunkRecords;
    while (k > 0 && k < chunk_end(chunk) && key(k) == key(k - 1)) ++k;
    run_starts[chunk] = static_cast<int32_t>(k);
  });
  threads_.share(chunks, [&](int64_t chunk, int32_t) {
    for (int64_t start = run_starts[chunk], end; start < chunk_end(chunk); start = end) {
      for (end = start + 1; end < chunk_end(chunk) && key(end) == key(start);) ++end;
      for (int64_t next = chunk + 1; end == chunk_end(next - 1) && next < chunks; ++next) end = run_starts[next];
      if (end - start > 1) order_run(start, end);
    }
  });
}

// Buckets of consecutive prefixes, each of the places with one of them:
// as few as hold kSortBucketPlaces places or more, at most
// kMostSortBuckets, from the threads' counts of the prefixes. Their fronts
// go into `heads`; returns their number.
int32_t BlockSort::make_sort_buckets() {
  const uint32_t* counts = room_.prefix_counts;
  const int64_t least = std::max(kSortBucketPlaces, (count_ + kMostSortBuckets - 1) / kMostSortBuckets);
  int32_t bucket = 0;
  int64_t size = 0;
  room_.heads[0] = 0;
  for (int32_t prefix = 0; prefix < kPrefixes; ++prefix) {
    if (size >= least && bucket + 1 < kMostSortBuckets) {
      room_.heads[bucket + 1] = room_.heads[bucket] + size;
      ++bucket;
      size = 0;
    }
    room_.bucket_of_prefix[prefix] = static_cast<uint8_t>(bucket);
    for (int32_t t = 0; t < threads_.threads; ++t) size += counts[static_cast<int64_t>(t) * kPrefixes + prefix];
  }
  room_.heads[bucket + 1] = count_;
  return bucket + 1;
}

// Moves the places into their buckets.
void BlockSort::distribute_places(const KeyCut& cut, int32_t buckets) {
  int64_t fronts[kMostSortBuckets];
  partition_places(places_, room_.heads, fronts, buckets,
                   [&](uint64_t place) { return static_cast<int32_t>(room_.bucket_of_prefix[cut.prefix(place)]); });
}

void BlockSort::sort_places() {
  const KeyCut cut = cut_keys();
  // Each word becomes its key above its index; where the places are sorted
  // in buckets, the threads count the keys' prefixes as they go.
  uint32_t* counts = room_.prefix_counts;
  threads_.share(chunk_count(count_), [&](int64_t chunk, int32_t thread) {
    uint32_t* own = counts == nullptr ? nullptr : counts + static_cast<int64_t>(thread) * kPrefixes;
    for (int64_t k = chunk * kChunkRecords, end = std::min(count_, k + kChunkRecords); k < end; ++k) {
      places_[k] = uint64_t{cut.key(places_[k], stratum(k))} << 32 | static_cast<uint64_t>(k);
      if (own != nullptr) ++own[cut.prefix(places_[k])];
    }
  });
  if (counts == nullptr) {
    radix_sort_places(places_, places_ + count_);
  } else {
    const int32_t buckets = make_sort_buckets();
    distribute_places(cut, buckets);
    // The largest buckets are sorted first, so that no thread starts a large
    // one when the others are nearly done.
    const int64_t* heads = room_.heads;
    int32_t by_size[kMostSortBuckets];
    for (int32_t b = 0; b < buckets; ++b) by_size[b] = b;
    const auto size = [heads](int32_t b) { return heads[b + 1] - heads[b]; };
    std::sort(by_size, by_size + buckets,
              [&](int32_t a, int32_t b) { return size(a) != size(b) ? size(a) > size(b) : a < b; });
    threads_.share(buckets, [&](int64_t item, int32_t) {
      const int32_t b = by_size[item];
      radix_sort_places(places_ + heads[b], places_ + heads[b + 1]);
    });
  }
  if (!cut.whole) order_runs_by_whole_words();
}

// Moves each record of places [begin, end) to its place along the cycles
// of the permutation: place j takes record from[j], a place in the range.
// A place filled is marked by from[j] = j. The record that moves
// kWalkLookahead steps later along the cycle is fetched at each step (a
// place is written just after its record moved on, while it is cached).
void BlockSort::move_within(uint32_t* from, int64_t begin, int64_t end, char* held) const {
  for (int64_t start = begin; start < end; ++start) {
    if (from[start] == start) continue;
    std::memcpy(held, record(start), bytes_);
    int64_t ahead = from[start];
    for (int32_t step = 0; step < kWalkLookahead && ahead != start; ++step) {
      prefetch_record<0>(record(ahead), bytes_);
      ahead = from[ahead];
    }
    int64_t place = start;
    while (from[place] != start) {
      const int64_t next = from[place];
      if (ahead != start) {
        prefetch_record<0>(record(ahead), bytes_);
        ahead = from[ahead];
      }
      std::memcpy(record(place), record(next), bytes_);
      from[place] = static_cast<uint32_t>(place);
      place = next;
    }
    std::memcpy(record(place), held, bytes_);
    from[place] = static_cast<uint32_t>(place);
  }
}

// Moves the records of the slots of buckets [first, last), with their
// destinations, so that each bucket's slots hold the records whose
// destination `bucket_of` puts in it (the records of those slots are the
// buckets' own, and bucket b's slots run from fronts[b] to end_of(b)). Each
// bucket is written from its front, along cycles that carry one record at a
// time in `held` (two records' room).
template <class BucketOf, class EndOf>
void BlockSort::distribute(uint32_t* destination, int64_t first, int64_t last, int64_t* fronts,
                           const BucketOf& bucket_of, const EndOf& end_of, char* held) const {
  char* carried = held;
  char* displaced = held + bytes_;
  for (int64_t b = first; b < last; ++b) {
    const int64_t end = end_of(b);
    while (fronts[b] < end) {
      const int64_t start = fronts[b];
      if (bucket_of(destination[start]) == b) {
        ++fronts[b];
        continue;
      }
      std::memcpy(carried, record(start), bytes_);
      uint32_t carried_to = destination[start];
      for (int64_t d; (d = bucket_of(carried_to)) != b;) {
        int64_t slot = fronts[d];
        // The carried record's bucket has a slot that is not its own yet.
        while (bucket_of(destination[slot]) == d) {
          ++slot;
          assert(slot < end_of(d));
        }
        fronts[d] = slot + 1;
        // The bucket's next slot is read when a record is next carried
        // to it: fetched now, while the cycle goes on elsewhere.
        if (slot + 1 < end_of(d)) {
          prefetch_record<1>(record(slot + 1), bytes_);
          __builtin_prefetch(destination + slot + 1);
        }
        trade_with_slot(slot, carried, displaced, carried_to, destination);
      }
      std::memcpy(record(start), carried, bytes_);
      destination[start] = carried_to;
      ++fronts[b];
    }
  }
}

// Carries the records that the trades left out of their regions home, on
// one thread. Region r's records for region q that found no partner lie at
// the end of its part for q, from left[r * regions + q] to where region r's
// part for region q + 1 begins (starts, as below); no other slot holds a
// record of another region. Each region's slots of such records are taken
// in order: the record of the next one is carried off, and the record it
// displaces at the next such slot of its own region, until a record of the
// first slot's region comes, which fills that slot.
void BlockSort::carry_leftovers(uint32_t* destination, int32_t region_shift, int64_t* left) const {
  const int64_t regions = record_region_count(count_, region_shift);
  const int64_t* starts = room_.region_starts;
  int64_t* part = room_.region_cursors;
  std::fill(part, part + regions, 0);
  // The next slot of region r with a record of another region; -1 when none is left.
  const auto next_slot = [&](int64_t r) -> int64_t {
    int64_t& q = part[r];
    while (q < regions && left[r * regions + q] == starts[r * (regions + 1) + q + 1]) ++q;
    if (q == regions) return -1;
    // The slot after it is fetched, for the next record carried to the region.
    const int64_t slot = left[r * regions + q]++;
    if (slot + 1 < starts[r * (regions + 1) + q + 1]) prefetch_record<1>(record(slot + 1), bytes_);
    return slot;
  };
  char* carried = room_.held;
  char* displaced = room_.held + bytes_;
  for (int64_t r = 0; r < regions; ++r) {
    for (int64_t start; (start = next_slot(r)) >= 0;) {
      std::memcpy(carried, record(start), bytes_);
      uint32_t carried_to = destination[start];
      for (int64_t d; (d = carried_to >> region_shift) != r;) {
        const int64_t slot = next_slot(d);
        assert(slot >= 0);
        trade_with_slot(slot, carried, displaced, carried_to, destination);
      }
      std::memcpy(record(start), carried, bytes_);
      destination[start] = carried_to;
    }
  }
}

// Brings every record into its region, 2^region_shift consecutive
// destinations, on the threads. Each region first orders its records by
// the region they go to; two regions then trade, in one swap, as many
// records as each holds of the other's; one thread carries the records
// that are left to their regions (few when the times spread evenly, about
// one in seven where long runs of tied times fill whole regions).
void BlockSort::distribute_to_regions(uint32_t* destination, int32_t region_shift) {
  const int64_t regions = record_region_count(count_, region_shift);
  const auto region_of = [region_shift](uint32_t to) { return static_cast<int64_t>(to >> region_shift); };
  const auto region_end = [&](int64_t r) { return std::min(count_, (r + 1) << region_shift); };
  // starts[r * (regions + 1) + q]: where region r's records for region q
  // begin once ordered; ends with the region's end.
  int64_t* starts = room_.region_starts;
  threads_.share(regions, [&](int64_t r, int32_t thread) {
    int64_t* own = starts + r * (regions + 1);
    int64_t* fronts = room_.region_fronts + r * regions;
    std::fill(fronts, fronts + regions, 0);
    for (int64_t k = r << region_shift; k < region_end(r); ++k) ++fronts[region_of(destination[k])];
    own[0] = r << region_shift;
    for (int64_t q = 0; q < regions; ++q) own[q + 1] = own[q] + fronts[q];
    std::copy(own, own + regions, fronts);
    distribute(destination, 0, regions, fronts, region_of, [own](int64_t q) { return own[q + 1]; },
               room_.held + 2 * thread * bytes_);
  });
  threads_.share(regions * regions, [&](int64_t pair, int32_t thread) {
    const int64_t r = pair / regions, q = pair % regions;
    if (r >= q) return;
    const int64_t from_r = starts[r * (regions + 1) + q], from_q = starts[q * (regions + 1) + r];
    const int64_t traded =
        std::min(starts[r * (regions + 1) + q + 1] - from_r, starts[q * (regions + 1) + r + 1] - from_q);
    char* spare = room_.held + 2 * thread * bytes_;
    for (int64_t k = 0; k < traded; ++k) {
      std::memcpy(spare, record(from_r + k), bytes_);
      std::memcpy(record(from_r + k), record(from_q + k), bytes_);
      std::memcpy(record(from_q + k), spare, bytes_);
      std::swap(destination[from_r + k], destination[from_q + k]);
    }
  });
  // Where the records left over begin in each region's part for another.
  int64_t* left = room_.region_fronts;
  for (int64_t r = 0; r < regions; ++r) {
    for (int64_t q = 0; q < regions; ++q) {
      const int64_t* part_r = starts + r * (regions + 1) + q;
      const int64_t* part_q = starts + q * (regions + 1) + r;
      left[r * regions + q] = q == r ? part_r[1] : part_r[0] + std::min(part_r[1] - part_r[0], part_q[1] - part_q[0]);
    }
  }
  carry_leftovers(destination, region_shift, left);
}

void BlockSort::move_records() {
  // from[j], the index of the record that goes to place j, takes the
  // places' first half: each is written below the places not read yet; the
  // destination of each record takes the second half.
  auto* from = reinterpret_cast<uint32_t*>(places_);
  for (int64_t j = 0; j < count_; ++j) {
    const auto index = static_cast<uint32_t>(places_[j]);
    std::memcpy(from + j, &index, sizeof index);
  }
  uint32_t* destination = from + count_;
  threads_.share(chunk_count(count_), [&](int64_t chunk, int32_t) {
    for (int64_t j = chunk * kChunkRecords, end = std::min(count_, j + kChunkRecords); j < end; ++j)
      destination[from[j]] = static_cast<uint32_t>(j);
  });
  const int32_t region_shift = record_region_shift(count_, threads_.threads);
  const int64_t regions = record_region_count(count_, region_shift);
  if (regions > 1) distribute_to_regions(destination, region_shift);
  threads_.share(regions, [&](int64_t r, int32_t thread) {
    const int64_t begin = r << region_shift, end = std::min(count_, (r + 1) << region_shift);
    for (int64_t k = begin; k < end; ++k) from[destination[k]] = static_cast<uint32_t>(k);
    move_within(from, begin, end, room_.held + 2 * thread * bytes_);
  });
}

}  // namespace

bool sort_observation_block(StepLedger* ledger, FitWorkers** workers, PreparedData* data, int32_t count,
                            int32_t strata) {
  if (count < 2) return true;
  const BlockThreads threads{workers, ledger->step_pool, fit_helper_count(workers, ledger->step_pool) + 1};
  const auto record_bytes = static_cast<double>(data->record_bytes);
  const auto regions = static_cast<double>(record_region_count(count, record_region_shift(count, threads.threads)));
  GroupArrays arrays(ledger);
  SortRoom room{};
  room.places = data->held_places;
  assert(room.places != nullptr);
  room.held = arrays.make<char>(2.0 * threads.threads * record_bytes, "observation order");
  // One thread sorts the places whole; more sort them in buckets once the
  // threads' counts of the prefixes take no more than 4 bytes a record.
  const bool buckets = threads.threads > 1 && count >= static_cast<int64_t>(threads.threads) * kPrefixes;
  room.prefix_counts = arrays.make<uint32_t>(buckets ? threads.threads * kPrefixes : 0, "observation order");
  room.bucket_of_prefix = arrays.make<uint8_t>(buckets ? kPrefixes : 0, "observation order");
  room.heads = arrays.make<int64_t>(kMostSortBuckets + 1, "observation order");
  room.run_starts = arrays.make<int32_t>(chunk_count(count), "observation order");
  room.region_starts = arrays.make<int64_t>(regions * (regions + 1), "observation order");
  room.region_fronts = arrays.make<int64_t>(regions * regions, "observation order");
  room.region_cursors = arrays.make<int64_t>(regions, "observation order");
  if (arrays.failed()) return false;
  BlockSort sort(data, count, strata, threads, room);
  sort.sort_places();
  sort.move_records();
  for (void* array : {static_cast<void*>(room.region_cursors), static_cast<void*>(room.region_fronts), static_cast<void*>(room.region_starts),
                      static_cast<void*>(room.run_starts), static_cast<void*>(room.heads),
                      static_cast<void*>(room.bucket_of_prefix), static_cast<void*>(room.prefix_counts),
                      static_cast<void*>(room.held)})
    if (array != nullptr) pool_free(ledger->group_pool, array);
  return true;
}
