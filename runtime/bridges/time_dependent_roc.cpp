#include "bridges/time_dependent_roc.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "bridges/roc_threads.h"
#include "threads/task_queue.h"

namespace rt {
namespace {

// How far outside [0, 1] the rounding of a rate's sums may put it.
constexpr double kRoundingAllowance = 1e-9;

void reset_masses(size_t ranks, RocMasses* out) {
  out->cases.assign(ranks, 0.0);
  out->controls.assign(ranks, 0.0);
  out->case_total = out->control_total = 0;
}

double total_weight(std::span<const double> weights) {
  double sum = 0;
  for (double w : weights) sum += w;
  return sum;
}

// IPCW: case i (event by t) weighs w_i / G(T_i-); a control (T > t) w_j,
// the common factor 1 / G(t) of the controls cancelling in Sp.
void ipcw(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& e, double t, RocMasses* out) {
  for (size_t i = 0; i < s.size(); ++i) {
    const uint32_t r = ranks.rank[i];
    if (s.time[i] > t) {
      out->controls[r] += e.weights[i];
    } else if (s.event[i] && e.censoring_before[i] > 0) {
      out->cases[r] += e.weights[i] / e.censoring_before[i];
    }
  }
}

// CD: the Kaplan-Meier mass of each event time up to t spread over its
// failures' scores; the controls' masses are the scores' empirical shares
// less those.
void chambless_diao(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& e, double t,
                    RocMasses* out) {
  const double total = total_weight(e.weights);
  double at_risk = total, survival = 1;
  for (size_t first = 0; first < s.size() && s.time[first] <= t;) {
    const size_t end = time_run_end(s, first);
    double events = 0, leaving = 0;
    for (size_t i = first; i < end; ++i) {
      leaving += e.weights[i];
      if (s.event[i]) events += e.weights[i];
    }
    if (events > 0) {
      const double per_weight = survival / at_risk;  // S(t_k-) / n_k
      for (size_t i = first; i < end; ++i)
        if (s.event[i]) out->cases[ranks.rank[i]] += e.weights[i] * per_weight;
      survival *= 1 - events / at_risk;
    }
    at_risk -= leaving;
    first = end;
  }
  for (size_t i = 0; i < s.size(); ++i) out->controls[ranks.rank[i]] += e.weights[i] / total;
  for (size_t r = 0; r < out->cases.size(); ++r) out->controls[r] -= out->cases[r];
}

// The distinct event times up to t, ascending.
PoolVector<double> event_times_until(const SurvivalSample& s, double t, HostPool* pool) {
  PoolVector<double> times{PoolAllocator<double>(pool)};
  for (size_t i = 0; i < s.size() && s.time[i] <= t; ++i)
    if (s.event[i] && (times.empty() || times.back() != s.time[i])) times.push_back(s.time[i]);
  return times;
}

// KM: P(eta > c, T > t) = S(t | eta > c) P(eta > c). The set of subjects
// scored at or above a cut grows one score at a time from the top; a
// subject joining it is counted once, at the number of event times up to
// t that it is at risk at (`reach`), so that the weight at risk at event
// time k is the sum of those counted beyond k. Each set's Kaplan-Meier
// curve at t,
//     S(t | set) = prod over event times t_k <= t with events in the set
//                  of (1 - d_k / n_k),
// is then one backward walk over the event times, summing n_k on the way:
// O(distinct scores x event times up to t) additions, a division only
// where the set has events. (The product has no exact update as the set
// grows: every factor whose risk set the new subject joins changes.)
void kaplan_meier(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& e, double t, HostPool* pool,
                  RocMasses* out) {
  const size_t n = s.size(), distinct = ranks.distinct.size();
  const PoolVector<double> times = event_times_until(s, t, pool);
  const size_t count = times.size();
  // joining[j]: the weight of the set's subjects at risk at exactly the
  // first j event times; events[k]: the set's event weight at time k.
  PoolVector<double> joining(count + 1, PoolAllocator<double>(pool)), events(count, PoolAllocator<double>(pool));
  // The subjects by score, from the highest (the sample is in time order,
  // so each subject's reach is a walk, not a search).
  PoolVector<uint32_t> order(n, PoolAllocator<uint32_t>(pool)), reach(n, PoolAllocator<uint32_t>(pool));
  for (size_t i = 0, k = 0; i < n; ++i) {
    while (k < count && times[k] <= s.time[i]) ++k;
    reach[i] = static_cast<uint32_t>(k);
    order[i] = static_cast<uint32_t>(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ranks.rank[a] > ranks.rank[b]; });
  const double total = total_weight(e.weights);
  // above[r] and survivors[r]: P(eta >= c_r) and P(eta >= c_r, T > t),
  // the set growing from the top score down; index `distinct` is the empty
  // set.
  PoolVector<double> above(distinct + 1, PoolAllocator<double>(pool)),
      survivors(distinct + 1, PoolAllocator<double>(pool));
  double weight_above = 0;
  size_t next = 0;
  for (size_t r = distinct; r-- > 0;) {
    while (next < n && ranks.rank[order[next]] == r) {
      const size_t i = order[next++];
      weight_above += e.weights[i];
      joining[reach[i]] += e.weights[i];
      if (s.event[i] && s.time[i] <= t) events[reach[i] - 1] += e.weights[i];
    }
    double survival = 1, at_risk = 0;
    for (size_t k = count; k-- > 0;) {
      at_risk += joining[k + 1];
      if (events[k] > 0) survival *= 1 - events[k] / at_risk;
    }
    above[r] = weight_above / total;
    survivors[r] = survival * above[r];
  }
  for (size_t r = 0; r < distinct; ++r) {
    // Scored c_r: those scored c_r or above less those above c_r.
    out->controls[r] = survivors[r] - survivors[r + 1];
    out->cases[r] = (above[r] - survivors[r]) - (above[r + 1] - survivors[r + 1]);
  }
}

// The window of ranks [*low, *high) whose distribution values lie within
// the span of rank r's.
void neighbourhood(const PoolVector<double>& distribution, size_t r, const RocEstimator& e, size_t* low,
                   size_t* high) {
  double from = distribution[r] - e.span, to = distribution[r] + e.span;
  if (e.asymmetric) {
    if (from < 0) to -= from, from = 0;
    if (to > 1) from -= to - 1, to = 1;
  }
  *low = static_cast<size_t>(std::lower_bound(distribution.begin(), distribution.end(), from) - distribution.begin());
  *high = static_cast<size_t>(std::upper_bound(distribution.begin(), distribution.end(), to) - distribution.begin());
}

// A neighbour that leaves by t, as the product-limit walk reads it.
struct Neighbour {
  double time;
  double weight;
  double event_weight;  // the weight for an event, 0 for a censored time
  uint32_t index;
};

// The fewest scores worth a thread of their own.
constexpr size_t kScoresPerPiece = 4096;

// The subjects of each rank (the sample is in time order, so each rank's
// list is too), the weight below each rank and the empirical distribution
// at each score.
struct RankedSubjects {
  explicit RankedSubjects(HostPool* pool)
      : first(PoolAllocator<uint32_t>(pool)),
        by_rank(PoolAllocator<uint32_t>(pool)),
        weight_below(PoolAllocator<double>(pool)),
        distribution(PoolAllocator<double>(pool)) {}
  PoolVector<uint32_t> first;        // rank r's subjects at by_rank[first[r]] to by_rank[first[r + 1] - 1]
  PoolVector<uint32_t> by_rank;
  PoolVector<double> weight_below;   // of the ranks below r, distinct + 1 entries
  PoolVector<double> distribution;   // weight_below[r + 1] / total
};

void rank_subjects(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& e, double total,
                   HostPool* pool, RankedSubjects* out) {
  const size_t n = s.size(), distinct = ranks.distinct.size();
  out->first.assign(distinct + 1, 0);
  out->by_rank.assign(n, 0);
  out->weight_below.assign(distinct + 1, 0.0);
  out->distribution.assign(distinct, 0.0);
  PoolVector<double> rank_weight(distinct, PoolAllocator<double>(pool));
  for (size_t i = 0; i < n; ++i) {
    ++out->first[ranks.rank[i] + 1];
    rank_weight[ranks.rank[i]] += e.weights[i];
  }
  for (size_t r = 0; r < distinct; ++r) {
    out->first[r + 1] += out->first[r];
    out->weight_below[r + 1] = out->weight_below[r] + rank_weight[r];
    out->distribution[r] = out->weight_below[r + 1] / total;
  }
  PoolVector<uint32_t> cursor(out->first.begin(), out->first.end() - 1, PoolAllocator<uint32_t>(pool));
  for (size_t i = 0; i < n; ++i) out->by_rank[cursor[ranks.rank[i]]++] = static_cast<uint32_t>(i);
}

// The neighbours of a window that leave by t, in index order (time order:
// the sample is in time order), in room set aside before the threads
// start, so that a piece allocates nothing.
class NeighbourList {
 public:
  NeighbourList(Neighbour* room, size_t capacity) : begin_(room), capacity_(capacity) {}
  void add(const Neighbour& joining) {
    assert(size_ < capacity_);
    Neighbour* at = std::upper_bound(begin_, end(), joining, before);
    std::move_backward(at, end(), end() + 1);
    *at = joining;
    ++size_;
  }
  void remove(uint32_t index) {
    Neighbour* at = std::lower_bound(begin_, end(), Neighbour{0, 0, 0, index}, before);
    assert(at != end() && at->index == index);
    std::move(at + 1, end(), at);
    --size_;
  }
  // The product-limit curve of a window of weight `window_weight` at each
  // of `times` (ascending; the later members count only in that weight):
  // survivals[j] at times[j], from one walk.
  void survivals(double window_weight, std::span<const double> times, double* survivals) const {
    double survival = 1, at_risk = window_weight;
    size_t next = 0;
    for (const Neighbour* m = begin_; m != end();) {
      const double time = m->time;
      for (; next < times.size() && times[next] < time; ++next) survivals[next] = survival;
      double events = 0, leaving = 0;
      for (; m != end() && m->time == time; ++m) {
        leaving += m->weight;
        events += m->event_weight;
      }
      // Without branches on the events: a censored time multiplies by 1.
      survival *= events > 0 && at_risk > 0 ? 1 - events / at_risk : 1.0;
      at_risk -= leaving;
    }
    for (; next < times.size(); ++next) survivals[next] = survival;
  }

 private:
  static bool before(const Neighbour& a, const Neighbour& b) { return a.index < b.index; }
  Neighbour* end() const { return begin_ + size_; }
  Neighbour* begin_;
  size_t capacity_;
  size_t size_ = 0;
};

// NNE: each score's survival at each time from its neighbours'
// Kaplan-Meier curve. The scores are shared among threads in pieces; each
// piece fills the window of its first score and slides it up its scores,
// the neighbours that leave by the last time t kept in a list (the later
// ones count only in the window's weight, taken from the weights below the
// ranks, so that a score's curve is the same whichever piece computes it),
// and one walk over them gives the curve at every time.
void nearest_neighbour(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& e,
                       std::span<const double> times, HostPool* pool, std::span<RocMasses> out) {
  const double t = times.back();
  const size_t distinct = ranks.distinct.size();
  const double total = total_weight(e.weights);
  RankedSubjects ranked(pool);
  rank_subjects(s, ranks, e, total, pool, &ranked);
  // The subjects that leave by t below each rank, for the largest window's
  // list.
  PoolVector<uint32_t> early_below(distinct + 1, PoolAllocator<uint32_t>(pool));
  for (size_t r = 0; r < distinct; ++r) {
    uint32_t early = 0;
    for (uint32_t k = ranked.first[r]; k < ranked.first[r + 1]; ++k) early += s.time[ranked.by_rank[k]] <= t;
    early_below[r + 1] = early_below[r] + early;
  }
  size_t capacity = 0;
  for (size_t r = 0; r < distinct; ++r) {
    size_t low, high;
    neighbourhood(ranked.distribution, r, e, &low, &high);
    capacity = std::max<size_t>(capacity, early_below[high] - early_below[low]);
  }
  const int threads = roc_threads();
  const size_t pieces = std::clamp<size_t>(distinct / kScoresPerPiece, 1, static_cast<size_t>(threads));
  PoolVector<Neighbour> room(pieces * std::max<size_t>(capacity, 1), PoolAllocator<Neighbour>(pool));
  PoolVector<double> survival_room(pieces * times.size(), PoolAllocator<double>(pool));
  auto piece = [&](size_t k) {
    NeighbourList members(room.data() + k * std::max<size_t>(capacity, 1), capacity);
    double* survivals = survival_room.data() + k * times.size();
    auto join = [&](size_t rank) {
      for (uint32_t j = ranked.first[rank]; j < ranked.first[rank + 1]; ++j) {
        const uint32_t i = ranked.by_rank[j];
        if (s.time[i] <= t) members.add({s.time[i], e.weights[i], s.event[i] ? e.weights[i] : 0.0, i});
      }
    };
    auto leave = [&](size_t rank) {
      for (uint32_t j = ranked.first[rank]; j < ranked.first[rank + 1]; ++j)
        if (s.time[ranked.by_rank[j]] <= t) members.remove(ranked.by_rank[j]);
    };
    const size_t first = static_cast<size_t>(piece_start(static_cast<int64_t>(distinct), k, pieces));
    const size_t last = static_cast<size_t>(piece_start(static_cast<int64_t>(distinct), k + 1, pieces));
    size_t low = 0, high = 0;
    neighbourhood(ranked.distribution, first, e, &low, &high);
    for (size_t rank = low; rank < high; ++rank) join(rank);
    for (size_t r = first; r < last; ++r) {
      size_t want_low, want_high;
      neighbourhood(ranked.distribution, r, e, &want_low, &want_high);
      // Leaving first keeps the list within the largest window; ranks
      // passed over whole were never joined.
      for (; low < want_low && low < high; ++low) leave(low);
      low = want_low;
      high = std::max(high, want_low);
      for (; high < want_high; ++high) join(high);
      members.survivals(ranked.weight_below[high] - ranked.weight_below[low], times, survivals);
      for (uint32_t j = ranked.first[r]; j < ranked.first[r + 1]; ++j) {
        const double w = e.weights[ranked.by_rank[j]] / total;
        for (size_t u = 0; u < times.size(); ++u) {
          out[u].cases[r] += w * (1 - survivals[u]);
          out[u].controls[r] += w * survivals[u];
        }
      }
    }
  };
  const bool ran = run_tasks_in_order(pieces, threads, piece);
  assert(ran);  // the pieces allocate nothing
  (void)ran;
}

// Calls visit(k, Se(c_k), Sp(c_k)) at each cut, ascending; NaN when there
// is no case (Se) or no control (Sp).
template <class Visit>
void visit_points(const RocMasses& m, Visit visit) {
  const bool cases = m.case_total > 0, controls = m.control_total > 0;
  double cases_at_or_below = 0, controls_at_or_below = 0;
  for (size_t k = 0; k < m.cases.size(); ++k) {
    cases_at_or_below += m.cases[k];
    controls_at_or_below += m.controls[k];
    visit(k, cases ? (m.case_total - cases_at_or_below) / m.case_total : std::nan(""),
          controls ? controls_at_or_below / m.control_total : std::nan(""));
  }
}

bool within_unit(double value) {
  return std::isnan(value) || (value >= -kRoundingAllowance && value <= 1 + kRoundingAllowance);
}

// The masses of an estimator that takes the times one at a time.
void one_time_masses(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& e, double t,
                     HostPool* pool, RocMasses* out) {
  switch (e.method) {
    case kRocIpcw: ipcw(s, ranks, e, t, out); break;
    case kRocChamblessDiao: chambless_diao(s, ranks, e, t, out); break;
    case kRocKaplanMeier: kaplan_meier(s, ranks, e, t, pool, out); break;
    case kRocNearestNeighbour: break;  // walked for every time at once
  }
}

}  // namespace

const char* roc_method_keyword(RocMethod method) {
  switch (method) {
    case kRocChamblessDiao: return "CD";
    case kRocIpcw: return "IPCW";
    case kRocKaplanMeier: return "KM";
    case kRocNearestNeighbour: return "NNE";
  }
  return "";
}

void roc_masses_at(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& estimator,
                   std::span<const double> times, HostPool* pool, std::span<RocMasses> out) {
  assert(out.size() == times.size() && std::is_sorted(times.begin(), times.end()));
  if (times.empty()) return;
  for (RocMasses& masses : out) reset_masses(ranks.distinct.size(), &masses);
  if (estimator.method == kRocNearestNeighbour)
    nearest_neighbour(s, ranks, estimator, times, pool, out);
  else
    for (size_t j = 0; j < times.size(); ++j) one_time_masses(s, ranks, estimator, times[j], pool, &out[j]);
  for (RocMasses& masses : out)
    for (size_t r = 0; r < masses.cases.size(); ++r) {
      masses.case_total += masses.cases[r];
      masses.control_total += masses.controls[r];
    }
}

void roc_masses(const SurvivalSample& s, const MarkerRanks& ranks, const RocEstimator& estimator, double t,
                HostPool* pool, RocMasses* out) {
  roc_masses_at(s, ranks, estimator, std::span<const double>(&t, 1), pool, std::span<RocMasses>(out, 1));
}

void roc_points(const RocMasses& m, std::span<double> sensitivity, std::span<double> specificity) {
  visit_points(m, [&](size_t k, double se, double sp) {
    sensitivity[k] = se;
    specificity[k] = sp;
  });
}

double area_under_curve(const RocMasses& m) {
  if (!(m.case_total > 0) || !(m.control_total > 0)) return std::nan("");
  double area = 0, controls_below = 0;
  for (size_t r = 0; r < m.cases.size(); ++r) {
    area += m.cases[r] * (controls_below + 0.5 * m.controls[r]);
    controls_below += m.controls[r];
  }
  return area / (m.case_total * m.control_total);
}

RocRateRange roc_rate_range(const RocMasses& m) {
  RocRateRange range;
  visit_points(m, [&](size_t, double se, double sp) {
    for (double rate : {se, sp})
      if (!std::isnan(rate)) range.lowest = std::min(range.lowest, rate), range.highest = std::max(range.highest, rate);
  });
  return range;
}

bool roc_within_unit_square(const RocMasses& m) {
  const RocRateRange range = roc_rate_range(m);
  return within_unit(range.lowest) && within_unit(range.highest) && within_unit(area_under_curve(m));
}

double default_span(size_t n) { return 0.25 * std::pow(static_cast<double>(std::max<size_t>(n, 1)), -0.2); }

}  // namespace rt
