#include "inference/assess_normal_draws.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "inference/assess_sample.h"
#include "likelihood/fit_workers.h"
#include "rng/polar_normals.h"

namespace {

// Pairs of uniforms per block, and per piece of it a thread claims.
constexpr int64_t kBlockPairs = int64_t{1} << 17;
constexpr int64_t kPiecePairs = int64_t{1} << 12;

struct PairJob {
  const double* uniforms;
  double* deviates;
  std::atomic<int64_t> next_piece;
};

void transform_claimed_pairs(SharedFitWork& share) {
  auto& job = *static_cast<PairJob*>(share.job);
  constexpr double kNotKept = std::numeric_limits<double>::quiet_NaN();
  for (int64_t piece; (piece = job.next_piece.fetch_add(1)) < kBlockPairs / kPiecePairs;) {
    for (int64_t i = piece * kPiecePairs; i < (piece + 1) * kPiecePairs; ++i) {
      const PolarPair pair = polar_pair(job.uniforms[2 * i], job.uniforms[2 * i + 1]);
      if (polar_pair_kept(pair))
        polar_deviates(pair, &job.deviates[2 * i], &job.deviates[2 * i + 1]);
      else
        job.deviates[2 * i] = kNotKept;
    }
  }
}

}  // namespace

bool AssessNormalDraws::start(ProcedureState* state, RandomStream* stream) {
  state_ = state;
  stream_ = stream;
  uniforms_ = assess_doubles(state, 2.0 * kBlockPairs);
  deviates_ = uniforms_ != nullptr ? assess_doubles(state, 2.0 * kBlockPairs) : nullptr;
  ready_ = deviates_ != nullptr ? assess_doubles(state, 2.0 * kBlockPairs) : nullptr;
  ready_count_ = ready_from_ = 0;
  return ready_ != nullptr;
}

void AssessNormalDraws::draw_block() {
  stream_->buffer = uniforms_;
  stream_->count = 2 * kBlockPairs;
  uniform_fill(stream_);
  PairJob job{uniforms_, deviates_, {0}};
  const int32_t helpers = fit_helper_count(state_);
  if (helpers == 0) {
    SharedFitWork alone{&job, {false}};
    transform_claimed_pairs(alone);
  } else {
    share_fit_work(state_, &transform_claimed_pairs, &job, helpers);
  }
  ready_count_ = ready_from_ = 0;
  for (int64_t i = 0; i < kBlockPairs; ++i) {
    if (std::isnan(deviates_[2 * i])) continue;
    ready_[ready_count_++] = deviates_[2 * i];
    ready_[ready_count_++] = deviates_[2 * i + 1];
  }
}

void AssessNormalDraws::next(double* out, int64_t count) {
  while (count > 0) {
    if (ready_from_ == ready_count_) draw_block();
    const int64_t n = std::min(count, ready_count_ - ready_from_);
    std::copy_n(ready_ + ready_from_, n, out);
    ready_from_ += n;
    out += n;
    count -= n;
  }
}
