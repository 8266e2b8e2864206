#include "likelihood/exact_group_batch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "likelihood/evaluation_failure.h"
#include "host/fit_workers.h"
#include "likelihood/likelihood_messages.h"
#include "likelihood/tied_group_terms.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "numeric/vector_kernels.h"

namespace {

// The most groups one batch holds, and the doubles its groups may take
// beyond one group of the largest size.
constexpr int32_t kMostBatchGroups = 1024;
constexpr int64_t kBatchDoubles = int64_t{1} << 22;
// The doubles all threads' work may take: beyond it fewer threads share
// the batch (a group of 2,000 events has some 12 million doubles of work).
constexpr int64_t kMostThreadDoubles = int64_t{1} << 25;

// A group in the batch, from its first double:
//   4 header values: n, the time, the shift difference, the status;
//   the events as TieLevels of n levels (risks, rows, blocks);
//   n FREQ values; the rest's sums (RiskSumArea); its terms (value,
//   gradient, information).
constexpr int64_t kHeaderDoubles = 4;

int64_t term_doubles(int32_t k) { return 1 + k + packed_triangle_count(k); }

int64_t group_doubles(int64_t n, int32_t k) {
  return kHeaderDoubles + n * (2 + k + packed_triangle_count(k)) + RiskSumArea::doubles(k) + term_doubles(k);
}

// The parts of a group in the batch.
struct BatchedGroup {
  BatchedGroup(double* at, int32_t k, int32_t order)
      : header(at), n(static_cast<int32_t>(at[0])), events(at + kHeaderDoubles, n, k),
        multiplicities(at + kHeaderDoubles + n * (1 + k + packed_triangle_count(k))),
        rest(multiplicities + n, k, order), terms(rest.s0 + 1) {}

  ExactTiedGroup group() const { return {events, multiplicities, n, header[1]}; }
  LikelihoodTargets targets(const LikelihoodTargets& like, int32_t k) const {
    return {terms, like.gradient != nullptr ? terms + 1 : nullptr,
            like.information != nullptr ? terms + 1 + k : nullptr, nullptr};
  }

  double* header;
  int32_t n;
  TieLevels events;
  double* multiplicities;
  RiskSumArea rest;
  double* terms;
};

struct BatchJob {
  double* area;
  const double* offsets;
  int32_t count;
  int32_t k;
  int32_t order;
  const LikelihoodTargets* targets;
  ExactTermWork first_work;  // the state's, for the first thread
  double* thread_work;       // the others', thread_doubles each
  int64_t thread_doubles;
  std::atomic<int32_t> next_group;
  std::atomic<int32_t> next_slot;
};

void integrate_claimed_groups(SharedFitWork& share) {
  auto& job = *static_cast<BatchJob*>(share.job);
  const int32_t k = job.k;
  ExactTermWork term_work = job.first_work;
  if (const int32_t slot = job.next_slot.fetch_add(1); slot > 0) {
    double* work = job.thread_work + (slot - 1) * job.thread_doubles;
    term_work.mean = work;
    term_work.covariance = work + k;
    term_work.quadrature = work + k + packed_triangle_count(k);
  }
  for (int32_t i; (i = job.next_group.fetch_add(1)) < job.count;) {
    const BatchedGroup batched(job.area + static_cast<int64_t>(job.offsets[i]), k, job.order);
    std::fill_n(batched.terms, term_doubles(k), 0.0);
    batched.header[3] =
        exact_group_term(batched.group(), batched.rest, batched.header[2], term_work, batched.targets(*job.targets, k));
  }
}

// The terms of a group added to the targets (the EXACT terms have no
// between part).
void add_group_terms(const LikelihoodTargets& targets, const LikelihoodTargets& terms, int32_t k) {
  *targets.value += *terms.value;
  if (targets.gradient != nullptr) vector_add(targets.gradient, targets.gradient, terms.gradient, k);
  if (targets.information != nullptr)
    vector_add(targets.information, targets.information, terms.information,
               static_cast<int32_t>(packed_triangle_count(k)));
}

}  // namespace

ExactGroupBatch::ExactGroupBatch(StepLedger* ledger, PreparedData* data, FitState* fit, int32_t k,
                                 const LikelihoodTargets& targets)
    : ledger_(ledger), data_(data), fit_(fit), k_(k), order_(evaluation_order(targets)), targets_(targets) {
  const int64_t largest = group_doubles(data->max_tied_events, k);
  capacity_ = largest + kBatchDoubles;
  thread_doubles_ = k + packed_triangle_count(k) + exact_quadrature_doubles(data->max_tied_events);
  // The first thread works in the state's arrays.
  const int64_t affordable = 1 + kMostThreadDoubles / thread_doubles_;
  threads_ =
      static_cast<int32_t>(std::min<int64_t>(1 + fit_helper_count(&fit->fit_workers, ledger->step_pool), affordable));
  area_ = fit_work_scratch(&fit->fit_workers, ledger->step_pool,
                           capacity_ + (threads_ - 1) * thread_doubles_ + kMostBatchGroups);
  if (area_ == nullptr) end_step_without_memory("the tied groups of the EXACT likelihood");
  thread_work_ = area_ + capacity_;
  offsets_ = thread_work_ + (threads_ - 1) * thread_doubles_;
}

bool ExactGroupBatch::add(const ExactTiedGroup& group, const RiskSumArea& rest, double shift_difference) {
  if (failed_) return false;
  const int32_t n = group.count;
  if (n == 0) return true;
  const int64_t doubles = group_doubles(n, k_);
  if (count_ == kMostBatchGroups || used_ + doubles > capacity_) {
    if (!integrate()) return false;
  }
  offsets_[count_++] = static_cast<double>(used_);
  double* at = area_ + used_;
  used_ += doubles;
  at[0] = n;
  at[1] = group.time;
  at[2] = shift_difference;
  const BatchedGroup batched(at, k_, order_);
  std::copy_n(group.events.values(), n, batched.events.values());
  if (order_ >= 1) std::copy_n(group.events.row(0), static_cast<int64_t>(n) * k_, batched.events.row(0));
  std::copy_n(group.multiplicities, n, batched.multiplicities);
  *batched.rest.s0 = *rest.s0;
  if (order_ >= 1) std::copy_n(rest.s1, k_, batched.rest.s1);
  if (order_ >= 2) std::copy_n(rest.s2, packed_triangle_count(k_), batched.rest.s2);
  return true;
}

bool ExactGroupBatch::finish() { return integrate(); }

bool ExactGroupBatch::integrate() {
  if (failed_) return false;
  if (count_ == 0) return true;
  BatchJob job{area_,        offsets_,        count_, k_, order_, &targets_, exact_term_work(fit_),
               thread_work_, thread_doubles_, {0},    {0}};
  const int32_t helpers = std::min(threads_, count_) - 1;
  if (helpers == 0) {
    SharedFitWork alone{&job, {false}};
    integrate_claimed_groups(alone);
  } else {
    share_fit_work(&fit_->fit_workers, ledger_->step_pool, &integrate_claimed_groups, &job, helpers);
  }
  bool long_work = false;
  for (int32_t i = 0; i < count_ && !failed_; ++i) {
    const BatchedGroup batched(area_ + static_cast<int64_t>(offsets_[i]), k_, order_);
    const auto status = static_cast<int32_t>(batched.header[3]);
    if (status != kExactTermIntegrated) {
      if (mark_evaluation_failed(ledger_, fit_, targets_.value))
        host_write_message(kCatalogueProcedure, kMessageExactIntegralFailed, batched.n, batched.header[1], status);
      failed_ = true;
      break;
    }
    long_work |= exact_group_is_long_work(batched.n);
    add_group_terms(targets_, batched.targets(targets_, k_), k_);
  }
  count_ = 0;
  used_ = 0;
  if (long_work && !failed_) note_exact_progress(data_, fit_);
  return !failed_;
}
