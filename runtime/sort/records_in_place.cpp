#include "sort/records_in_place.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "threads/task_queue.h"

namespace rt {
namespace {

// One place in about this many cuts the cycle through it: a segment then
// moves some thousand records, and the records set aside at the cuts take
// about a thousandth of the input.
constexpr uint64_t kCutSpacing = 1024;

// A cycle without a cut is walked by the thread that finds its smallest
// place; finding out whether a place is the smallest of its cycle follows
// the cycle at most this many steps. A cycle longer than that without a
// cut, which comes about once in e^4 cycles of that length, is walked on
// the calling thread at the end.
constexpr int64_t kLongestSearch = 4 * kCutSpacing;

// The walks of segments one thread makes side by side: while it moves a
// record of one, the processor fetches the next records of the others,
// whose places are only known once the place before them is read.
constexpr size_t kWalksSideBySide = 16;

// The fewest records worth a task of their own in a pass over the places.
constexpr int64_t kPlacesPerTask = int64_t{1} << 16;

bool cuts_cycle(uint64_t place) { return place_cuts_its_cycle(place); }

class RecordMoves {
 public:
  RecordMoves(UtilityStream& stream, int64_t count, int32_t length, uint32_t* from, int threads)
      : stream_(stream), count_(count), length_(length), from_(from), threads_(threads),
        tasks_(static_cast<size_t>(std::clamp<int64_t>(count / kPlacesPerTask, 1, 4 * int64_t{threads}))) {}

  HostStatus run(const uint32_t* rank);

 private:
  // from[place]: the input record that goes to `place`; the place itself
  // once its record is in it. Several threads read it while the cycles
  // without a cut are walked.
  int64_t from(int64_t place) const { return std::atomic_ref<uint32_t>(from_[place]).load(std::memory_order_relaxed); }
  void set_done(int64_t place) { std::atomic_ref<uint32_t>(from_[place]).store(static_cast<uint32_t>(place), std::memory_order_relaxed); }

  void read(int64_t place, uint8_t* record) {
    const HostStatus status = stream_.read_shared(place * length_, record, length_);
    if (status != kStatusOk) failure_.store(status);
  }
  void put(int64_t place, const uint8_t* record) { stream_.place_at(place * length_, record, length_); }

  // Pulls records into the places of one stretch of a cycle, from `start`
  // on: each place takes the record bound for it, until the record bound
  // for a place is one set aside (`set_aside` gives it, else null).
  template <class SetAside>
  void pull_along(int64_t place, SetAside set_aside, uint8_t* buffer) {
    for (;;) {
      const int64_t source = from(place);
      if (const uint8_t* kept = set_aside(source)) {
        put(place, kept);
        set_done(place);
        return;
      }
      read(source, buffer);
      put(place, buffer);
      set_done(place);
      place = source;
    }
  }

  // pull_along for the segments from each of the cuts in [first, end), up
  // to kWalksSideBySide of them at a time, each a step at a time in turn.
  template <class SetAside>
  void pull_along_side_by_side(const uint32_t* first, const uint32_t* end, SetAside set_aside, uint8_t* buffer);

  // Runs `task(first, end)` over even stretches of `items` on the threads.
  void over_stretches(int64_t items, const std::function<void(size_t, int64_t, int64_t)>& task) {
    const size_t pieces = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(tasks_), std::max<int64_t>(items, 1)));
    if (!run_tasks_in_order(pieces, threads_, [&](size_t piece) {
          task(piece, piece_start(items, piece, pieces), piece_start(items, piece + 1, pieces));
        }))
      throw std::bad_alloc();
  }

  void walk_segments();
  void walk_uncut_cycles();
  void walk_whole_cycle(int64_t first, uint8_t* kept, uint8_t* buffer);

  UtilityStream& stream_;
  int64_t count_;
  int32_t length_;
  uint32_t* from_;
  int threads_;
  size_t tasks_;
  std::atomic<HostStatus> failure_{kStatusOk};
};

// The cut places that are not their own record's place, in ascending
// order, with the records they hold set aside; then each segment, from a
// cut up to the next, on the threads.
void RecordMoves::walk_segments() {
  std::vector<std::vector<uint32_t>> found(tasks_);
  over_stretches(count_, [&](size_t piece, int64_t first, int64_t end) {
    for (int64_t place = first; place < end; ++place)
      if (cuts_cycle(static_cast<uint64_t>(place)) && from(place) != place)
        found[piece].push_back(static_cast<uint32_t>(place));
  });
  std::vector<uint32_t> cuts;
  for (const std::vector<uint32_t>& part : found) cuts.insert(cuts.end(), part.begin(), part.end());
  std::vector<uint8_t> set_aside(cuts.size() * static_cast<size_t>(length_));
  over_stretches(static_cast<int64_t>(cuts.size()), [&](size_t, int64_t first, int64_t end) {
    for (int64_t k = first; k < end; ++k) read(cuts[static_cast<size_t>(k)], set_aside.data() + k * length_);
  });
  auto kept_at_cut = [&](int64_t place) -> const uint8_t* {
    if (!cuts_cycle(static_cast<uint64_t>(place))) return nullptr;
    const auto at = std::lower_bound(cuts.begin(), cuts.end(), static_cast<uint32_t>(place)) - cuts.begin();
    return set_aside.data() + at * length_;
  };
  over_stretches(static_cast<int64_t>(cuts.size()), [&](size_t, int64_t first, int64_t end) {
    std::vector<uint8_t> buffer(static_cast<size_t>(length_));
    pull_along_side_by_side(cuts.data() + first, cuts.data() + end, kept_at_cut, buffer.data());
  });
}

template <class SetAside>
void RecordMoves::pull_along_side_by_side(const uint32_t* first, const uint32_t* end, SetAside set_aside,
                                          uint8_t* buffer) {
  struct Walk {
    int64_t place;
    int64_t source;  // from(place), its record fetched ahead
  };
  auto step_to = [&](Walk& walk, int64_t place) {
    walk.place = place;
    walk.source = from(place);
    stream_.prefetch(walk.source * length_, length_);
    __builtin_prefetch(from_ + walk.source);
  };
  std::array<Walk, kWalksSideBySide> walks;
  size_t active = 0;
  for (; active < walks.size() && first != end; ++active) step_to(walks[active], *first++);
  while (active > 0) {
    for (size_t j = 0; j < active;) {
      Walk& walk = walks[j];
      if (const uint8_t* kept = set_aside(walk.source)) {
        put(walk.place, kept);
        set_done(walk.place);
        if (first != end) {
          step_to(walk, *first++);
          ++j;
        } else {
          walk = walks[--active];
        }
        continue;
      }
      read(walk.source, buffer);
      put(walk.place, buffer);
      set_done(walk.place);
      step_to(walk, walk.source);
      ++j;
    }
  }
}

void RecordMoves::walk_whole_cycle(int64_t first, uint8_t* kept, uint8_t* buffer) {
  read(first, kept);
  pull_along(first, [&](int64_t place) -> const uint8_t* { return place == first ? kept : nullptr; }, buffer);
}

// Every place still waiting for its record lies on a cycle without a cut.
// The thread that finds the cycle's smallest place walks it; a search that
// meets a place already done has met a cycle another thread walks. Places
// whose search ran too long are looked at again on the calling thread.
void RecordMoves::walk_uncut_cycles() {
  std::vector<std::vector<uint32_t>> undecided(tasks_);
  over_stretches(count_, [&](size_t piece, int64_t first, int64_t end) {
    std::vector<uint8_t> records(2 * static_cast<size_t>(length_));
    for (int64_t place = first; place < end; ++place) {
      int64_t next = from(place);
      if (next == place) continue;
      int64_t steps = 0;
      for (; next > place && steps < kLongestSearch; ++steps) {
        const int64_t after = from(next);
        if (after == next) break;  // another thread walks this cycle
        next = after;
      }
      if (next == place)
        walk_whole_cycle(place, records.data(), records.data() + length_);
      else if (next > place && steps == kLongestSearch)
        undecided[piece].push_back(static_cast<uint32_t>(place));
    }
  });
  std::vector<uint8_t> records(2 * static_cast<size_t>(length_));
  for (const std::vector<uint32_t>& part : undecided)
    for (const uint32_t place : part)
      if (from(place) != place) walk_whole_cycle(place, records.data(), records.data() + length_);
}

HostStatus RecordMoves::run(const uint32_t* rank) {
  over_stretches(count_, [&](size_t, int64_t first, int64_t end) {
    for (int64_t i = first; i < end; ++i) from_[rank[i]] = static_cast<uint32_t>(i);
  });
  walk_segments();
  walk_uncut_cycles();
  return failure_.load();
}

}  // namespace

// A mixing of the place's number (the finaliser of SplitMix64) spreads the
// cuts evenly over the cycles of any permutation, however the input was
// ordered.
bool place_cuts_its_cycle(uint64_t place) {
  uint64_t z = place + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z % kCutSpacing == 0;
}

HostStatus move_records_to_ranks(UtilityStream& stream, int64_t count, int32_t length, const uint32_t* rank,
                                 uint32_t* from, int threads) {
  RecordMoves moves(stream, count, length, from, std::max(threads, 1));
  const HostStatus status = moves.run(rank);
  if (status == kStatusOk) stream.end_placing(count * length);
  return status;
}

}  // namespace rt
