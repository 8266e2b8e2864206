#include "assess/assess_normal_draws.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "assess/assess_checks.h"
#include "assess/assess_sample.h"
#include "host/fit_workers.h"
#include "host/pools.h"
#include "rng/polar_normals.h"
#include "rng/polar_pairs.h"
#include "vector_clones.h"

namespace {

// Pairs a thread claims at a time.
constexpr int64_t kPiecePairs = int64_t{1} << 12;
// A pair is kept with probability pi/4 and gives two deviates. A take of n
// deviates draws n / (pi/2) pairs and 1% more, and 64 more pairs, which
// stand some forty standard deviations of the kept count above its mean
// from a few thousand deviates on: a take falls short (and draws the rest
// on the calling thread) next to never.
constexpr double kDeviatesPerPair = 1.5707963267948966;
constexpr double kPairMargin = 1.01;
constexpr int64_t kSparePairs = 64;

// Multipliers of a draw placed at a time, lane after lane: their stretch of
// the batch (8 KB) stays in the first-level cache while its lanes are
// written.
constexpr int64_t kPlaceStretch = 256;

// Where the k-th deviate of a take lies in its lane layout.
struct LanePlaces {
  int64_t per_draw;
  int64_t index(int64_t k) const {
    const int64_t draw = k / per_draw;
    return (draw / kDrawLanes) * per_draw * kDrawLanes + (k % per_draw) * kDrawLanes + draw % kDrawLanes;
  }
};

// The planned pairs as the pieces' work reads them.
struct PairJob {
  double* pairs;
  int64_t count;     // pairs
  int64_t pieces;
  int64_t* kept;     // per piece: the deviates it keeps; then pieces + 1 entries, where they start among all kept
};

// The kept deviates of the take's positions first .. first + placed, put
// in their lane layout one batch of the layout at a time, so that no two
// threads write into one cache line.
struct PlaceJob {
  const PairJob* pairs;
  double* out;
  int64_t per_draw;
  int64_t first;
  int64_t placed;
  int64_t first_batch;
  int64_t batches;
  std::atomic<int64_t> next_batch;
};

int64_t piece_end(const PairJob& job, int64_t piece) { return std::min(job.count, (piece + 1) * kPiecePairs); }

void transform_claimed_pieces(SharedFitWork& share) { static_cast<AssessNormalDraws*>(share.job)->transform_ahead(); }

// A piece's uniforms become its deviates, moved to the front of its
// stretch of memory (never past a pair not yet read), and the piece counts
// the deviates it keeps. The pairs are judged first (rng/polar_pairs.h),
// then the logarithms of the kept ones taken in a loop of their own, then
// their scales: the same operations on each pair as polar_deviates, in
// runs that keep many pairs in flight rather than one chain of dependent
// operations at a time. The logarithms and scales, free of errno (the file
// is built so: s lies in (0, 1), the root's argument is positive), run in
// vector registers, eight at a time where the processor has AVX-512.
TOLMA_WIDEST_VECTOR_CLONES
void transform_piece(const PairJob& job, int64_t piece) {
  double* kept = job.pairs + 2 * piece * kPiecePairs;
  const int64_t pairs = piece_end(job, piece) - piece * kPiecePairs;
  double s[kPiecePairs], log_s[kPiecePairs];
  const int64_t count = keep_polar_pairs(kept, pairs, s);
  for (int64_t k = 0; k < count; ++k) log_s[k] = polar_log(s[k]);
  double* scale = log_s;  // each logarithm gives way to its pair's scale
  for (int64_t k = 0; k < count; ++k) scale[k] = polar_scale(s[k], log_s[k]);
  for (int64_t k = 0; k < count; ++k) {
    kept[2 * k] *= scale[k];
    kept[2 * k + 1] *= scale[k];
  }
  job.kept[piece] = 2 * count;
}

// Follows the kept deviates in order across the pieces.
class KeptDeviates {
 public:
  // From the k-th kept deviate.
  KeptDeviates(const PairJob& job, int64_t k) : job_(job) {
    piece_ = std::upper_bound(job.kept, job.kept + job.pieces + 1, k) - job.kept - 1;
    at_ = start(piece_) + (k - job.kept[piece_]);
    end_ = start(piece_) + (job.kept[piece_ + 1] - job.kept[piece_]);
  }
  double next() {
    reach_kept();
    return *at_++;
  }
  // The next `count` in a row of memory when the current piece holds them
  // all, else null; pass_over then moves past them.
  const double* run_of(int64_t count) {
    reach_kept();
    return end_ - at_ >= count ? at_ : nullptr;
  }
  void pass_over(int64_t count) { at_ += count; }
  // The next `count` into out[0], out[stride], ...: a run of the current
  // piece's kept deviates at a time.
  void copy_next(double* out, int64_t count, int64_t stride) {
    while (count > 0) {
      reach_kept();
      const int64_t run = std::min<int64_t>(count, end_ - at_);
      for (int64_t i = 0; i < run; ++i) out[i * stride] = at_[i];
      at_ += run;
      out += run * stride;
      count -= run;
    }
  }

 private:
  const double* start(int64_t piece) const { return job_.pairs + 2 * piece * kPiecePairs; }
  // Moves past pieces that have no kept deviate left.
  void reach_kept() {
    while (at_ == end_) {
      ++piece_;
      at_ = start(piece_);
      end_ = at_ + (job_.kept[piece_ + 1] - job_.kept[piece_]);
    }
  }
  const PairJob& job_;
  int64_t piece_;
  const double* at_;
  const double* end_;
};

// A stretch from j to `end` that every lane fills, from runs of their
// pieces: two multipliers of the four lanes at a time, each pair of lanes'
// values interleaved in registers and the cache line they make written
// past the cache (a take is tens of megabytes, read again only once it is
// all placed: its lines would have left the cache by then, and writing
// them whole spares reading them in first). False, with nothing placed,
// where a lane's part is shorter or crosses into its next piece, and on
// processors without those stores.
bool place_whole_stretch(std::optional<KeptDeviates>* lanes, const int64_t* j_begin, const int64_t* j_end, int64_t j,
                         int64_t end, double* out) {
#if defined(__x86_64__)
  static_assert(kDrawLanes == 4, "two registers of two lanes each make a multiplier's lanes");
  const int64_t count = end - j;
  double* at = out + j * kDrawLanes;
  if (count % 2 != 0 || reinterpret_cast<uintptr_t>(at) % 16 != 0) return false;
  for (int32_t d = 0; d < kDrawLanes; ++d)
    if (!lanes[d] || j_begin[d] > j || j_end[d] < end) return false;
  const double* runs[kDrawLanes];
  for (int32_t d = 0; d < kDrawLanes; ++d)
    if ((runs[d] = lanes[d]->run_of(count)) == nullptr) return false;
  for (int64_t k = 0; k < count; k += 2) {
    const __m128d l0 = _mm_loadu_pd(runs[0] + k), l1 = _mm_loadu_pd(runs[1] + k);
    const __m128d l2 = _mm_loadu_pd(runs[2] + k), l3 = _mm_loadu_pd(runs[3] + k);
    double* row = at + k * kDrawLanes;
    _mm_stream_pd(row, _mm_unpacklo_pd(l0, l1));
    _mm_stream_pd(row + 2, _mm_unpacklo_pd(l2, l3));
    _mm_stream_pd(row + 4, _mm_unpackhi_pd(l0, l1));
    _mm_stream_pd(row + 6, _mm_unpackhi_pd(l2, l3));
  }
  for (int32_t d = 0; d < kDrawLanes; ++d) lanes[d]->pass_over(count);
  return true;
#else
  return false;
#endif
}

// One batch of the layout at a time: each of its lanes (draws) follows
// its stretch of the kept deviates, and the multipliers are written a
// stretch of the batch at a time, the four lanes together where they can
// be (place_whole_stretch), else lane after lane, each lane's a run of
// copies.
void place_claimed_batches(SharedFitWork& share) {
  auto& job = *static_cast<PlaceJob*>(share.job);
  const int64_t per_draw = job.per_draw;
  for (int64_t b; (b = job.next_batch.fetch_add(1)) < job.batches;) {
    const int64_t batch = job.first_batch + b;
    double* out = job.out + batch * per_draw * kDrawLanes;
    // Lane d holds the take's positions batch x lanes + d, times per_draw,
    // from j_begin to j_end of them within the placed ones.
    int64_t j_begin[kDrawLanes], j_end[kDrawLanes];
    int64_t lowest = per_draw, highest = 0;
    std::optional<KeptDeviates> lanes[kDrawLanes];
    for (int32_t d = 0; d < kDrawLanes; ++d) {
      const int64_t draw_start = (batch * kDrawLanes + d) * per_draw;
      j_begin[d] = std::clamp<int64_t>(job.first - draw_start, 0, per_draw);
      j_end[d] = std::clamp<int64_t>(job.first + job.placed - draw_start, 0, per_draw);
      if (j_begin[d] >= j_end[d]) continue;
      lanes[d].emplace(*job.pairs, draw_start + j_begin[d] - job.first);
      lowest = std::min(lowest, j_begin[d]);
      highest = std::max(highest, j_end[d]);
    }
    for (int64_t j = lowest; j < highest; j += kPlaceStretch) {
      const int64_t stretch_end = std::min(highest, j + kPlaceStretch);
      if (place_whole_stretch(lanes, j_begin, j_end, j, stretch_end, out)) continue;
      for (int32_t d = 0; d < kDrawLanes; ++d) {
        const int64_t from = std::max(j, j_begin[d]), to = std::min(stretch_end, j_end[d]);
        if (from < to) lanes[d]->copy_next(out + from * kDrawLanes + d, to - from, kDrawLanes);
      }
    }
  }
#if defined(__x86_64__)
  // The streamed stores reach memory before the threads that read the
  // block learn that it is placed.
  _mm_sfence();
#endif
}

}  // namespace

int64_t AssessNormalDraws::pairs_for(int64_t count) {
  return static_cast<int64_t>(std::ceil(static_cast<double>(count) / kDeviatesPerPair * kPairMargin)) + kSparePairs;
}

// A take of n deviates draws at most pairs_for(n) pairs, which keep at most
// twice as many deviates; those beyond the take wait. That excess grows
// with n but for the rounding up of pairs_for, so the largest take bounds
// it, with two deviates more for that rounding.
AssessNormalDraws::Room AssessNormalDraws::room_for(int64_t most) {
  Room room;
  room.capacity = pairs_for(most);
  room.waiting = 2 * room.capacity - most + 2;
  room.pieces = room.capacity / kPiecePairs + 2;
  room.doubles = 2 * room.capacity + room.waiting + room.pieces;
  return room;
}

void AssessNormalDraws::start(ProcedureState* state, RandomStream* stream, int64_t most, int64_t per_draw,
                              double* memory) {
  state_ = state;
  stream_ = stream;
  per_draw_ = std::max<int64_t>(1, per_draw);
  const Room room = room_for(most);
  capacity_ = room.capacity;
  waiting_room_ = room.waiting;
  pairs_ = memory;
  waiting_ = pairs_ + 2 * capacity_;
  kept_ = reinterpret_cast<int64_t*>(waiting_ + waiting_room_);
  drawn_ = waiting_count_ = 0;
  plan_pairs(0);
}

void AssessNormalDraws::plan_pairs(int64_t pairs) {
  drawn_ = pairs;
  pieces_ = (pairs + kPiecePairs - 1) / kPiecePairs;
  pieces_drawn_.store(0);
  next_piece_.store(0);
}

void AssessNormalDraws::draw_pieces() {
  for (int64_t piece = 0; piece < pieces_; ++piece) {
    const int64_t first = piece * kPiecePairs;
    stream_->buffer = pairs_ + 2 * first;
    stream_->count = static_cast<uint64_t>(2 * (std::min(drawn_, first + kPiecePairs) - first));
    uniform_fill(stream_);
    pieces_drawn_.store(piece + 1, std::memory_order_release);
  }
}

void AssessNormalDraws::plan_ahead(int64_t count) {
  if (drawn_ == 0) plan_pairs(std::min(capacity_, pairs_for(std::max<int64_t>(0, count - waiting_count_))));
}

void AssessNormalDraws::draw_ahead() {
  if (pieces_drawn_.load() == 0) draw_pieces();
}

void AssessNormalDraws::transform_ahead() {
  const PairJob job{pairs_, drawn_, pieces_, kept_};
  for (int64_t piece; (piece = next_piece_.fetch_add(1)) < pieces_;) {
    while (pieces_drawn_.load(std::memory_order_acquire) <= piece) std::this_thread::yield();
    transform_piece(job, piece);
  }
}

void AssessNormalDraws::next(double* out, int64_t count) {
  const LanePlaces places{per_draw_};
  int64_t n = std::min(count, waiting_count_);
  for (int64_t k = 0; k < n; ++k) out[places.index(k)] = waiting_[k];
  std::copy(waiting_ + n, waiting_ + waiting_count_, waiting_);
  waiting_count_ -= n;
  // Every deviate waiting went out before new ones are made: those the
  // pairs keep beyond the take wait from the start.
  while (n < count) {
    if (drawn_ == 0) {
      plan_pairs(std::min(capacity_, pairs_for(count - n)));
      draw_pieces();
    }
    // The pieces no thread has claimed yet.
    if (next_piece_.load() < pieces_)
      share_fit_work(&state_->fit.fit_workers, state_->ledger.step_pool, &transform_claimed_pieces, this,
                     helpers_for_items(pieces_));
    const PairJob job{pairs_, drawn_, pieces_, kept_};
    int64_t kept = 0;
    for (int64_t piece = 0; piece < job.pieces; ++piece) kept += std::exchange(kept_[piece], kept);
    kept_[job.pieces] = kept;
    const int64_t placed = std::min(kept, count - n);
    assert(kept - placed <= waiting_room_);
    if (placed > 0) {
      const int64_t lane_block = per_draw_ * kDrawLanes;
      const int64_t first_batch = n / lane_block;
      PlaceJob place{&job, out, per_draw_, n, placed, first_batch, (n + placed - 1) / lane_block - first_batch + 1, {0}};
      share_fit_work(&state_->fit.fit_workers, state_->ledger.step_pool, &place_claimed_batches, &place,
                     helpers_for_items(place.batches));
    }
    if (kept > placed) {
      KeptDeviates rest(job, placed);
      for (int64_t k = 0; k < kept - placed; ++k) waiting_[k] = rest.next();
    }
    waiting_count_ = kept - placed;
    n += placed;
    drawn_ = 0;
  }
}

