#include "inference/assess_normal_draws.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "host/pools.h"
#include "inference/assess_checks.h"
#include "inference/assess_sample.h"
#include "likelihood/fit_workers.h"
#include "rng/polar_normals.h"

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

// Where the k-th deviate of a take lies in its lane layout.
struct LanePlaces {
  int64_t per_draw;
  int64_t index(int64_t k) const {
    const int64_t draw = k / per_draw;
    return (draw / kDrawLanes) * per_draw * kDrawLanes + (k % per_draw) * kDrawLanes + draw % kDrawLanes;
  }
};

struct PairJob {
  double* pairs;
  int64_t count;     // pairs
  int64_t pieces;
  int64_t* kept;     // per piece: the deviates it keeps, then where they start among all kept
  double* out;       // the kept deviates go here, in pair order, while they are wanted
  LanePlaces places;
  int64_t first;     // deviates of the take already in `out`
  int64_t wanted;
  double* waiting;   // and the rest here
  std::atomic<int64_t> next_piece;
};

int64_t piece_end(const PairJob& job, int64_t piece) { return std::min(job.count, (piece + 1) * kPiecePairs); }

// Each pair's uniforms become its deviates in place, and each piece counts
// the deviates it keeps.
void transform_claimed_pairs(SharedFitWork& share) {
  auto& job = *static_cast<PairJob*>(share.job);
  constexpr double kNotKept = std::numeric_limits<double>::quiet_NaN();
  for (int64_t piece; (piece = job.next_piece.fetch_add(1)) < job.pieces;) {
    int64_t kept = 0;
    for (int64_t i = piece * kPiecePairs; i < piece_end(job, piece); ++i) {
      const PolarPair pair = polar_pair(job.pairs[2 * i], job.pairs[2 * i + 1]);
      if (polar_pair_kept(pair)) {
        polar_deviates(pair, &job.pairs[2 * i], &job.pairs[2 * i + 1]);
        kept += 2;
      } else {
        job.pairs[2 * i] = kNotKept;
      }
    }
    job.kept[piece] = kept;
  }
}

// Each piece's kept deviates to their places, which its start gives: the
// take's deviate first + place, its draw and multiplier followed along.
void place_claimed_pieces(SharedFitWork& share) {
  auto& job = *static_cast<PairJob*>(share.job);
  const int64_t per_draw = job.places.per_draw;
  for (int64_t piece; (piece = job.next_piece.fetch_add(1)) < job.pieces;) {
    int64_t place = job.kept[piece];
    int64_t draw = (job.first + place) / per_draw, j = (job.first + place) % per_draw;
    for (int64_t i = piece * kPiecePairs; i < piece_end(job, piece); ++i) {
      if (std::isnan(job.pairs[2 * i])) continue;
      for (int k = 0; k < 2; ++k, ++place) {
        const double deviate = job.pairs[2 * i + k];
        if (place >= job.wanted) {
          job.waiting[place - job.wanted] = deviate;
          continue;
        }
        job.out[(draw / kDrawLanes) * per_draw * kDrawLanes + j * kDrawLanes + draw % kDrawLanes] = deviate;
        if (++j == per_draw) {
          j = 0;
          ++draw;
        }
      }
    }
  }
}

void share_pieces(ProcedureState* state, PairJob& job, SharedWorkFn work) {
  job.next_piece = 0;
  const int32_t helpers = static_cast<int32_t>(std::min<int64_t>(fit_helper_count(state), job.pieces - 1));
  if (helpers <= 0) {
    SharedFitWork alone{&job, {false}};
    work(alone);
  } else {
    share_fit_work(state, work, &job, helpers);
  }
}

}  // namespace

int64_t AssessNormalDraws::pairs_for(int64_t count) const {
  return static_cast<int64_t>(std::ceil(static_cast<double>(count) / kDeviatesPerPair * kPairMargin)) + kSparePairs;
}

bool AssessNormalDraws::start(ProcedureState* state, RandomStream* stream, int64_t most, int64_t per_draw) {
  state_ = state;
  stream_ = stream;
  per_draw_ = std::max<int64_t>(1, per_draw);
  capacity_ = pairs_for(most);
  pairs_ = assess_doubles(state, 2.0 * static_cast<double>(capacity_));
  // A take of n deviates draws at most pairs_for(n) pairs, which keep at
  // most twice as many deviates; those beyond the take wait. That excess
  // grows with n but for the rounding up of pairs_for, so the largest take
  // bounds it, with two deviates more for that rounding.
  waiting_room_ = 2 * capacity_ - most + 2;
  waiting_ = pairs_ != nullptr ? assess_doubles(state, static_cast<double>(waiting_room_)) : nullptr;
  kept_ = waiting_ != nullptr ? assess_array<int64_t>(state, static_cast<double>(capacity_ / kPiecePairs + 1)) : nullptr;
  drawn_ = waiting_count_ = 0;
  return kept_ != nullptr;
}

void AssessNormalDraws::draw_pairs(int64_t pairs) {
  stream_->buffer = pairs_;
  stream_->count = static_cast<uint64_t>(2 * pairs);
  uniform_fill(stream_);
  drawn_ = pairs;
}

void AssessNormalDraws::draw_ahead(int64_t count) {
  if (drawn_ == 0) draw_pairs(std::min(capacity_, pairs_for(std::max<int64_t>(0, count - waiting_count_))));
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
    if (drawn_ == 0) draw_pairs(std::min(capacity_, pairs_for(count - n)));
    PairJob job{pairs_, drawn_, (drawn_ + kPiecePairs - 1) / kPiecePairs, kept_, out, places, n, count - n, waiting_,
                {0}};
    share_pieces(state_, job, &transform_claimed_pairs);
    int64_t kept = 0;
    for (int64_t piece = 0; piece < job.pieces; ++piece) kept += std::exchange(kept_[piece], kept);
    assert(kept - (count - n) <= waiting_room_);
    share_pieces(state_, job, &place_claimed_pieces);
    waiting_count_ = std::max<int64_t>(0, kept - (count - n));
    n += std::min(kept, count - n);
    drawn_ = 0;
  }
}

void AssessNormalDraws::finish() {
  for (void* block : {static_cast<void*>(pairs_), static_cast<void*>(waiting_), static_cast<void*>(kept_)})
    if (block != nullptr) pool_free(state_->group_pool, block);
  pairs_ = waiting_ = nullptr;
  kept_ = nullptr;
}
