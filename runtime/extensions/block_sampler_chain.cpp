#include "extensions/block_sampler_chain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "extensions/sample_rows.h"
#include "extensions/sampler_stream.h"
#include "missing_values.h"

namespace rt {
namespace {

constexpr double kOptimalScale = 2.38;
constexpr double kOneParameterTarget = 0.44;
// The acceptance rate that is best for many parameters at once.
constexpr double kManyParameterTarget = 0.234;
// How far one phase's tuning may move a proposal's scale.
constexpr double kTuningGain = 2.0;
// A proposal scale stays within these bounds of its start: a phase without
// one accepted step cannot shrink it to nothing.
constexpr double kScaleRange = 1e6;
// Without a count of phases, one per this many burn-in iterations, at most
// kMostPhases.
constexpr int32_t kDefaultPhaseLength = 100;
constexpr int32_t kMostPhases = 20;
// The relative step of the central differences of the start's curvature.
constexpr double kCurvatureStep = 1e-4;
// The burn-in draws a sub-block's covariance needs, per parameter, before
// it shapes the proposal.
constexpr int64_t kDrawsPerParameter = 10;
// Added to the covariance's diagonal, relative to its mean diagonal, so
// that a nearly singular one still factors.
constexpr double kCovarianceRidge = 1e-10;
// In the first iteration each sub-block is proposed until it moves, the
// scale halved after each refusal, at most this many times: the chain
// leaves its start before the last parameter is first updated, so that a
// start its conditional would pin (frailties all 0 give a variance of 0,
// which no later step could leave) is left at once.
constexpr int32_t kStartTries = 60;
// The most parameters of block 0 that are also proposed together: the
// covariance's factor takes d^3 / 3 steps at each phase's end.
constexpr int32_t kLargestJointBlock = 200;
// The most parameters a run may hold.
constexpr int64_t kMostParameters = int64_t{1} << 24;

constexpr double kNoDensity = -std::numeric_limits<double>::infinity();

double acceptance_target(int32_t size) {
  return size == 1 ? kOneParameterTarget
                   : kManyParameterTarget + (kOneParameterTarget - kManyParameterTarget) / size;
}

// The lower Cholesky factor of the d x d matrix `a` (row-major, full) into
// `l`; false when a pivot is not positive.
bool cholesky(const std::vector<double>& a, int32_t d, std::vector<double>& l) {
  l.assign(static_cast<size_t>(d) * d, 0.0);
  for (int32_t r = 0; r < d; ++r)
    for (int32_t c = 0; c <= r; ++c) {
      double s = a[static_cast<size_t>(r) * d + c];
      for (int32_t k = 0; k < c; ++k) s -= l[static_cast<size_t>(r) * d + k] * l[static_cast<size_t>(c) * d + k];
      if (r == c) {
        if (!(s > 0)) return false;
        l[static_cast<size_t>(r) * d + r] = std::sqrt(s);
      } else {
        l[static_cast<size_t>(r) * d + c] = s / l[static_cast<size_t>(c) * d + c];
      }
    }
  return true;
}

struct SubBlock {
  int32_t first = 0;
  int32_t size = 0;
  double lambda = 0;
  double start_lambda = 0;
  std::vector<double> factor;      // size x size, lower, row-major
  bool shaped = false;             // the factor is the covariance's
  std::vector<double> sums;        // the burn-in moments from the second phase on
  std::vector<double> cross;
  int64_t moments = 0;
  int64_t tries = 0;
  int64_t accepted = 0;
};

// The variate service of the run: the interface record, then the stream it
// draws from.
struct Variates {
  VariateService ops;
  SamplerStream* stream;
};
static_assert(offsetof(Variates, ops) == 0);

double draw_gamma(VariateService* service, double shape) {
  return reinterpret_cast<Variates*>(service)->stream->gamma(shape);
}

class Chain {
 public:
  Chain(SamplerControl* control, SampleRows& rows) : c_(control), rows_(rows), stream_(control->seed) {}

  int32_t run();

 private:
  bool usable_control() const;
  bool within_bounds(int32_t first, int32_t count, const double* x) const;
  double density(double* point);
  void start_blocks();
  bool update_block(SubBlock& b, bool burn_in);
  void leave_start(SubBlock& b, bool burn_in);
  int32_t update_last(bool burn_in);
  void note_moments();
  void tune_block(SubBlock& b, bool second_half);
  void tune(int32_t phase, int32_t phases);
  void keep(int64_t iteration);
  void finish();

  SamplerControl* c_;
  SampleRows& rows_;
  SamplerStream stream_;
  Variates variates_{};
  int32_t g_ = 0;          // parameters
  int32_t last_ = -1;      // the last parameter's index, when block 1 holds it
  double* current_ = nullptr;
  std::vector<double> proposal_;  // G + 1: the callback writes after the parameters
  double log_density_ = kNoDensity;
  std::vector<SubBlock> blocks_;
  // Block 0 as one, proposed once per iteration from its burn-in covariance
  // once that exists (`shaped`); only when block 0 is several sub-blocks
  // and at most kLargestJointBlock parameters.
  SubBlock whole_;
  bool joint_ = false;
  double last_scale_ = 1.0;
  int64_t last_tries_ = 0, last_accepted_ = 0;
  int64_t kept_block_tries_ = 0, kept_block_accepted_ = 0;
  int64_t kept_last_tries_ = 0, kept_last_accepted_ = 0;
  int64_t evaluations_ = 0;
  std::vector<double> row_;
  std::vector<double> parameter_sums_;
  double deviance_sum_ = 0;
  int64_t kept_ = 0;
};

bool Chain::usable_control() const {
  const SamplerControl& c = *c_;
  if (c.group0_count < 0 || c.block_count < 0 || (c.last_by_draw != 0 && c.last_by_density != 0)) return false;
  const int64_t g = int64_t{c.group0_count} + c.block_count + (c.last_by_draw != 0 || c.last_by_density != 0);
  if (g < 1 || g > kMostParameters || c.nbi < 0 || c.nmc < 1 || c.thin < 1) return false;
  if (c.state == nullptr || c.names == nullptr || c.blocks == nullptr || c.lower_bounds == nullptr ||
      c.upper_bounds == nullptr || c.result == nullptr)
    return false;
  const int32_t needed = (c.last_by_draw != 0 || c.last_by_density != 0) ? 2 : 1;
  if (c.block_table_count < needed || c.blocks[0].callback == nullptr) return false;
  if (needed == 2 && c.blocks[1].callback == nullptr) return false;
  if (c.block_count > 0 && c.sub_block_size < 1) return false;
  for (int64_t j = 0; j < g; ++j)
    if (c.names[j].length < 0 || (c.names[j].length > 0 && c.names[j].text == nullptr)) return false;
  return true;
}

bool Chain::within_bounds(int32_t first, int32_t count, const double* x) const {
  for (int32_t j = first; j < first + count; ++j)
    if (!(x[j] >= c_->lower_bounds[j] && x[j] <= c_->upper_bounds[j])) return false;
  return true;
}

double Chain::density(double* point) {
  ++evaluations_;
  const double f = c_->blocks[0].callback(point, c_);
  return std::isfinite(f) ? f : kNoDensity;
}

void Chain::start_blocks() {
  const int32_t first = c_->group0_count, count = c_->block_count, size = c_->sub_block_size;
  std::vector<double> scale(static_cast<size_t>(std::max(count, 1)), 1.0);
  for (int32_t j = 0; j < count; ++j) {
    const int32_t k = first + j;
    const double x = current_[k], h = kCurvatureStep * std::max(1.0, std::fabs(x));
    proposal_[k] = x + h;
    const double up = within_bounds(k, 1, proposal_.data()) ? density(proposal_.data()) : kNoDensity;
    proposal_[k] = x - h;
    const double down = within_bounds(k, 1, proposal_.data()) ? density(proposal_.data()) : kNoDensity;
    proposal_[k] = x;
    const double curvature = -(up - 2 * log_density_ + down) / (h * h);
    if (curvature > 0 && std::isfinite(curvature)) scale[static_cast<size_t>(j)] = 1 / std::sqrt(curvature);
  }
  const auto make = [&](int32_t from, int32_t d) {
    SubBlock block;
    block.first = first + from;
    block.size = d;
    block.lambda = block.start_lambda = kOptimalScale / std::sqrt(d);
    block.factor.assign(static_cast<size_t>(d) * d, 0.0);
    for (int32_t r = 0; r < d; ++r) block.factor[static_cast<size_t>(r) * d + r] = scale[static_cast<size_t>(from + r)];
    block.sums.assign(static_cast<size_t>(d), 0.0);
    block.cross.assign(static_cast<size_t>(d) * d, 0.0);
    return block;
  };
  for (int32_t b = 0; b < count; b += size) blocks_.push_back(make(b, std::min(size, count - b)));
  joint_ = count > size && count <= kLargestJointBlock;
  if (joint_) whole_ = make(0, count);
}

bool Chain::update_block(SubBlock& b, bool burn_in) {
  const int32_t d = b.size;
  double z[64];
  std::vector<double> many;
  double* draws = z;
  if (d > 64) {
    many.resize(static_cast<size_t>(d));
    draws = many.data();
  }
  for (int32_t r = 0; r < d; ++r) draws[r] = stream_.normal();
  for (int32_t r = 0; r < d; ++r) {
    double step = 0;
    for (int32_t k = 0; k <= r; ++k) step += b.factor[static_cast<size_t>(r) * d + k] * draws[k];
    proposal_[b.first + r] = current_[b.first + r] + b.lambda * step;
  }
  bool accepted = false;
  if (within_bounds(b.first, d, proposal_.data())) {
    const double f = density(proposal_.data());
    accepted = f != kNoDensity && std::log(stream_.uniform()) < f - log_density_;
    if (accepted) {
      std::copy_n(proposal_.data() + b.first, d, current_ + b.first);
      current_[g_] = proposal_[g_];
      log_density_ = f;
    }
  }
  if (!accepted) std::copy_n(current_ + b.first, d, proposal_.data() + b.first);
  if (burn_in) {
    ++b.tries;
    b.accepted += accepted;
  } else {
    ++kept_block_tries_;
    kept_block_accepted_ += accepted;
  }
  return accepted;
}

void Chain::leave_start(SubBlock& b, bool burn_in) {
  const double lambda = b.lambda;
  for (int32_t tries = 0; tries < kStartTries && !update_block(b, burn_in); ++tries) b.lambda *= 0.5;
  b.lambda = lambda;
}

int32_t Chain::update_last(bool burn_in) {
  if (last_ < 0) return kSamplerRunOk;
  SamplerCallbackFn callback = c_->blocks[1].callback;
  const double previous = current_[last_];
  if (c_->last_by_draw != 0) {
    c_->variates = &variates_.ops;
    callback(proposal_.data() + last_, c_);
    const double drawn = proposal_[last_];
    if (!std::isfinite(drawn)) return kSamplerCallbackFailed;
    current_[last_] = std::clamp(drawn, c_->lower_bounds[last_], c_->upper_bounds[last_]);
  } else {
    // The log conditional density reads the state vector: the candidate
    // goes there before it is evaluated, and the current value back when
    // it is refused.
    const double before = callback(proposal_.data(), c_);
    const double candidate = previous * std::exp(last_scale_ * stream_.normal());
    bool accepted = false;
    if (candidate >= c_->lower_bounds[last_] && candidate <= c_->upper_bounds[last_]) {
      current_[last_] = candidate;
      const double after = callback(proposal_.data(), c_);
      accepted = std::isfinite(after) &&
                 std::log(stream_.uniform()) < after - (std::isfinite(before) ? before : kNoDensity) +
                                                    std::log(candidate) - std::log(previous);
    }
    if (!accepted) current_[last_] = previous;
    if (burn_in) {
      ++last_tries_;
      last_accepted_ += accepted;
    } else {
      ++kept_last_tries_;
      kept_last_accepted_ += accepted;
    }
  }
  proposal_[last_] = current_[last_];
  if (current_[last_] != previous) {
    log_density_ = density(proposal_.data());
    current_[g_] = proposal_[g_];
  }
  return kSamplerRunOk;
}

void Chain::note_moments() {
  const auto note = [this](SubBlock& b) {
    const int32_t d = b.size;
    const double* x = current_ + b.first;
    for (int32_t r = 0; r < d; ++r) {
      b.sums[static_cast<size_t>(r)] += x[r];
      for (int32_t k = 0; k < d; ++k) b.cross[static_cast<size_t>(r) * d + k] += x[r] * x[k];
    }
    ++b.moments;
  };
  for (SubBlock& b : blocks_) note(b);
  if (joint_) note(whole_);
}

void Chain::tune_block(SubBlock& b, bool second_half) {
  const int32_t d = b.size;
  if (b.tries > 0) {
    const double rate = static_cast<double>(b.accepted) / static_cast<double>(b.tries);
    b.lambda = std::clamp(b.lambda * std::exp(kTuningGain * (rate - acceptance_target(d))),
                          b.start_lambda / kScaleRange, b.start_lambda * kScaleRange);
  }
  b.tries = b.accepted = 0;
  if (!second_half || b.moments < kDrawsPerParameter * d) return;
  const double n = static_cast<double>(b.moments);
  std::vector<double> covariance(static_cast<size_t>(d) * d);
  double trace = 0;
  for (int32_t r = 0; r < d; ++r)
    for (int32_t k = 0; k < d; ++k) {
      const size_t at = static_cast<size_t>(r) * d + k;
      covariance[at] = b.cross[at] / n - (b.sums[static_cast<size_t>(r)] / n) * (b.sums[static_cast<size_t>(k)] / n);
      if (r == k) trace += covariance[at];
    }
  for (int32_t r = 0; r < d; ++r) covariance[static_cast<size_t>(r) * d + r] += kCovarianceRidge * trace / d;
  std::vector<double> factor;
  if (!cholesky(covariance, d, factor)) return;
  b.factor = std::move(factor);
  if (!b.shaped) b.lambda = b.start_lambda;
  b.shaped = true;
}

void Chain::tune(int32_t phase, int32_t phases) {
  const bool second_half = 2 * phase > phases;
  for (SubBlock& b : blocks_) tune_block(b, second_half);
  if (joint_) tune_block(whole_, second_half);
  if (last_tries_ > 0) {
    const double rate = static_cast<double>(last_accepted_) / static_cast<double>(last_tries_);
    last_scale_ = std::clamp(last_scale_ * std::exp(kTuningGain * (rate - kOneParameterTarget)), 1 / kScaleRange,
                             kScaleRange);
  }
  last_tries_ = last_accepted_ = 0;
}

void Chain::keep(int64_t iteration) {
  row_[0] = static_cast<double>(iteration);
  std::copy_n(current_, g_, row_.data() + 1);
  if (c_->extra_values != 0) {
    row_[static_cast<size_t>(g_) + 1] = current_[g_];
    row_[static_cast<size_t>(g_) + 2] = log_density_;
  }
  if (c_->keep_draws != 0) rows_.append(row_.data());
  for (int32_t j = 0; j < g_; ++j) parameter_sums_[static_cast<size_t>(j)] += current_[j];
  deviance_sum_ += -2 * current_[g_];
  ++kept_;
}

void Chain::finish() {
  SamplerResult& r = *c_->result;
  const double missing = make_missing_value(kMissingOrdinary);
  r.kept = kept_;
  r.block_acceptance =
      kept_block_tries_ > 0 ? static_cast<double>(kept_block_accepted_) / kept_block_tries_ : missing;
  r.last_acceptance = kept_last_tries_ > 0 ? static_cast<double>(kept_last_accepted_) / kept_last_tries_ : missing;
  r.mean_deviance = deviance_sum_ / static_cast<double>(kept_);
  for (int32_t j = 0; j < g_; ++j) proposal_[static_cast<size_t>(j)] = parameter_sums_[static_cast<size_t>(j)] / kept_;
  // The deviance at the mean needs a density there: the mean of draws of
  // bounded parameters may lie outside a bound only through rounding.
  const bool at_mean = within_bounds(0, g_, proposal_.data()) && density(proposal_.data()) != kNoDensity;
  r.deviance_at_mean = at_mean ? -2 * proposal_[static_cast<size_t>(g_)] : missing;
  r.effective_parameters = at_mean ? r.mean_deviance - r.deviance_at_mean : missing;
  r.dic = at_mean ? r.mean_deviance + r.effective_parameters : missing;
  r.evaluations = evaluations_;
  std::copy_n(current_, g_, proposal_.data());
}

int32_t Chain::run() {
  if (c_->result != nullptr) *c_->result = SamplerResult{};
  if (!usable_control()) {
    if (c_->result != nullptr) c_->result->status = kSamplerBadControl;
    return kSamplerBadControl;
  }
  SamplerResult& result = *c_->result;
  g_ = c_->group0_count + c_->block_count + (c_->last_by_draw != 0 || c_->last_by_density != 0);
  last_ = c_->last_by_draw != 0 || c_->last_by_density != 0 ? g_ - 1 : -1;
  current_ = c_->state;
  variates_.ops.gamma = &draw_gamma;
  variates_.stream = &stream_;
  const int64_t kept = (int64_t{c_->nmc} + c_->thin - 1) / c_->thin;
  rows_.describe(c_->names, g_, c_->extra_values != 0);
  if (c_->keep_draws != 0 && !rows_.reserve(kept)) return result.status = kSamplerNoMemory;
  c_->output = rows_.output();
  c_->row_parameters = g_;
  proposal_.assign(current_, current_ + g_);
  proposal_.push_back(0.0);
  row_.assign(static_cast<size_t>(rows_.row_doubles()), 0.0);
  parameter_sums_.assign(static_cast<size_t>(g_), 0.0);
  if (!within_bounds(0, g_, current_)) return result.status = kSamplerNoDensity;
  log_density_ = density(proposal_.data());
  if (log_density_ == kNoDensity) return result.status = kSamplerNoDensity;
  current_[g_] = proposal_[static_cast<size_t>(g_)];
  start_blocks();

  const int32_t nbi = c_->nbi;
  int32_t phases = c_->adaptation_phases > 0 ? c_->adaptation_phases
                                             : std::clamp(nbi / kDefaultPhaseLength, 1, kMostPhases);
  phases = std::min(phases, std::max(nbi, 1));
  const int32_t phase_length = std::max(nbi / phases, 1);
  for (int64_t i = 1 - int64_t{nbi}; i <= c_->nmc; ++i) {
    c_->iterations_done = i - 1 + nbi;
    const bool burn_in = i <= 0;
    for (SubBlock& b : blocks_) {
      if (i == 1 - int64_t{nbi})
        leave_start(b, burn_in);
      else
        update_block(b, burn_in);
    }
    if (joint_ && whole_.shaped) update_block(whole_, burn_in);
    if (const int32_t status = update_last(burn_in); status != kSamplerRunOk) return result.status = status;
    if (burn_in) {
      const int64_t done = i + nbi;  // burn-in iterations done
      if (done > phase_length) note_moments();
      const int64_t phase = done / phase_length;
      if (done == nbi || (done % phase_length == 0 && phase < phases))
        tune(static_cast<int32_t>(std::min<int64_t>(phase, phases)), phases);
      continue;
    }
    if ((i - 1) % c_->thin == 0) keep(int64_t{nbi} + i);
  }
  finish();
  return result.status = kSamplerRunOk;
}

}  // namespace

int32_t run_block_sampler_chain(SamplerControl* control, SampleRows& rows) { return Chain(control, rows).run(); }

}  // namespace rt
