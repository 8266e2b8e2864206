#include "dataprep/ranged_observation_read.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dataprep/observation_block.h"
#include "frontend/ground/prepared_data.h"
#include "frontend/ground/step_ledger.h"
#include "frontend/ground/step_settings.h"
#include "host/fit_workers.h"
#include "host/host_entries.h"
#include "missing_values.h"

namespace {

// A range is one thread's claim; the host copies it in pieces, each into a
// stretch that the first-level cache holds, where the records are numbered
// and their time words made; the stretch then goes out to the block whole,
// with stores that go around the cache (the block is far larger than the
// cache and read only after the read: a plain store would first read each
// line of it in). A piece is a multiple of eight records, so that every
// piece but the data set's last ends on a cache line. Records too long for
// a stretch of eight, or a block that does not start on a line, are made
// where they lie in the block, in pieces of the same size (eight records
// at least), so that the host calls of a read do not depend on where the
// block lies. A wave is as many
// observations as the host hands back at a time, and as many as the
// block's mapping may run behind the read.
constexpr int64_t kRangeObservations = int64_t{1} << 15;
constexpr int32_t kRangesPerWave = 8;
constexpr int64_t kStretchBytes = 16384;
constexpr int64_t kLineBytes = 64;

// The times of one range in arrival order as the one-at-a-time read walks
// them: its first, and the last of the run of non-increasing times from
// the first on (the last before the first time that breaks the run).
struct RangeOrder {
  bool refused;
  bool broken;  // a time of the range after the first is missing or above the one before it
  double first_time;
  double last_time;
};

struct WaveJob {
  const PreparedData* data;
  int64_t piece;  // observations a piece
  bool streamed;  // made in a stretch and streamed out to the block
  DataSetHandle* input;
  int64_t first;  // the wave's first observation
  int64_t count;
  int32_t ranges;
  std::atomic<int32_t> next_range;
  RangeOrder order[kRangesPerWave];
};

struct alignas(kLineBytes) Stretch {
  char bytes[kStretchBytes];
};

// The block's bytes [to, to + bytes) from the stretch: the whole lines with
// streaming stores, the rest (the data set's last records) with plain ones.
void stream_out(const Stretch& stretch, char* to, int64_t bytes) {
  const int64_t lines = bytes / kLineBytes * kLineBytes;
#if defined(__x86_64__)
  auto* target = reinterpret_cast<__m128i*>(to);
  const auto* source = reinterpret_cast<const __m128i*>(stretch.bytes);
  for (int64_t i = 0; i < lines / static_cast<int64_t>(sizeof(__m128i)); ++i)
    _mm_stream_si128(target + i, _mm_load_si128(source + i));
#else
  std::memcpy(to, stretch.bytes, static_cast<size_t>(lines));
#endif
  std::memcpy(to + lines, stretch.bytes + lines, static_cast<size_t>(bytes - lines));
}

// Copies observations [first, first + count) and makes them records of the
// block; false when the host refuses the copy.
bool make_piece(const WaveJob& job, Stretch& stretch, int64_t first, int64_t count, bool starts_range,
                RangeOrder& order) {
  const PreparedData* data = job.data;
  char* place = reinterpret_cast<char*>(observation_in_block(data, first));
  char* records = job.streamed ? stretch.bytes : place;
  const int64_t room =
      job.streamed ? kStretchBytes : static_cast<int64_t>(data->stratum_block_bytes) - first * data->record_bytes;
  if (host_copy_observation_range(job.input, data->input_binding, first, count, records, data->record_bytes, room, 0) !=
      kStatusOk)
    return false;
  for (int64_t i = 0; i < count; ++i) {
    auto* record = reinterpret_cast<double*>(records + i * data->record_bytes);
    const int64_t index = first + i;
    record[0] = static_cast<double>(index + 1);
    const double time = record[data->time_slot];
    data->held_places[index] = descending_time_word(time);
    if (i == 0 && starts_range) {
      order.first_time = time;
      order.last_time = time;
    } else if (!order.broken) {
      if (!keeps_arrival_order(time, order.last_time))
        order.broken = true;
      else
        order.last_time = time;
    }
  }
  if (job.streamed) stream_out(stretch, place, count * data->record_bytes);
  return true;
}

// The threads claim the wave's ranges one at a time; each range stands
// alone, so which thread made it never shows. The range copy is the one
// host call of the shared work: it takes no memory, writes no message and
// never ends the step (a refusal is its status, which the step's thread
// looks at once the wave is made).
void make_claimed_ranges(SharedFitWork& share) {
  auto& job = *static_cast<WaveJob*>(share.job);
  Stretch stretch;
  for (int32_t r = job.next_range.fetch_add(1); r < job.ranges; r = job.next_range.fetch_add(1)) {
    RangeOrder& order = job.order[r];
    order = RangeOrder{false, false, 0, 0};
    const int64_t first = job.first + r * kRangeObservations;
    const int64_t end = std::min(first + kRangeObservations, job.first + job.count);
    for (int64_t piece = first; piece < end && !order.refused; piece += job.piece)
      order.refused = !make_piece(job, stretch, piece, std::min(job.piece, end - piece), piece == first, order);
  }
  // The streamed stores are ordered before the wave's end, which the step's
  // thread waits for before anything reads the block.
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

// The wave's ranges continue the arrival order of the read before them as
// the one-at-a-time read would have: the first time of a range is set
// against the last kept, and a range broken within leaves its last kept.
void continue_arrival_order(const WaveJob& job, RangedReadResult& result) {
  for (int32_t r = 0; r < job.ranges && result.arrival_ordered; ++r) {
    const RangeOrder& order = job.order[r];
    if (!keeps_arrival_order(order.first_time, result.last_time)) {
      result.arrival_ordered = false;
      return;
    }
    result.last_time = order.last_time;
    if (order.broken) result.arrival_ordered = false;
  }
}

}  // namespace

RangedReadResult read_observation_ranges(StepLedger* ledger, FitWorkers** workers, const StepSettings* settings,
                                         PreparedData* data, int64_t observations) {
  RangedReadResult result{0, true, kTimeBeforeArrivals};
  DataSetHandle* input = settings->input_data;
  const int64_t wave = kRangeObservations * kRangesPerWave;
  const int64_t stretch_piece = kStretchBytes / data->record_bytes / 8 * 8;
  const bool streamed = stretch_piece > 0 && reinterpret_cast<uintptr_t>(data->stratum_block) % kLineBytes == 0;
  const int64_t piece = std::max<int64_t>(stretch_piece, 8);
  for (int64_t first = 0; first < observations; first += wave) {
    WaveJob job{data, piece, streamed, input, first, std::min(wave, observations - first), 0, {0}, {}};
    job.ranges = static_cast<int32_t>((job.count + kRangeObservations - 1) / kRangeObservations);
    const int32_t helpers = helpers_for_items(job.ranges);
    if (helpers == 0) {
      SharedFitWork alone{&job, {false}};
      make_claimed_ranges(alone);
    } else {
      share_fit_work(workers, ledger->step_pool, &make_claimed_ranges, &job, helpers);
    }
    const bool refused = std::any_of(job.order, job.order + job.ranges, [](const RangeOrder& o) { return o.refused; });
    if (refused) return result;
    // The wave is made: the host's read moves past it. The places of the
    // records still to be read are offered for the memory it hands back:
    // the streamed pieces write them whole (as does the one-at-a-time read
    // after a refusal), and nothing writes them before the next wave.
    const int64_t end = first + job.count;
    void* unread = streamed ? observation_in_block(data, end) : nullptr;
    const int64_t unread_bytes = streamed ? (observations - end) * data->record_bytes : 0;
    if (host_copy_observation_range(input, data->input_binding, end, 0, unread, data->record_bytes, unread_bytes,
                                    end) != kStatusOk)
      return result;
    continue_arrival_order(job, result);
    result.read = end;
  }
  return result;
}
