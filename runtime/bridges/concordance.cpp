/*
 * Counts, by marker rank, how each event compares with the subjects followed past it, and turns
 * the weighted counts into Harrell's and Uno's concordance. The downward pass finds every
 * comparable pair from its earlier failure and yields the sums; the upward pass finds the same
 * pairs from the later subject and runs only when an influence is asked for. Both passes fill a
 * rank tree as they go, so the sample must be in ascending time with equal times adjacent. Uno's C
 * is the downward pass with a factor per event, formed first from the same weights.
 */
#include "bridges/concordance.h"

#include "bridges/rank_lanes_tree.h"
#include "bridges/rank_tree.h"

namespace rt {
namespace {

// Each subject's partner weights in the concordant, discordant and tied
// pairs it belongs to, for the influence.
struct PartnerSums {
  // Added to, never reset, by both passes, so they must be zero before the first.
  std::span<double> concordant, discordant, tied;
};

// Down the times: at each time the censored subjects join those followed
// first (they were followed past the events at that time), then each event
// there is compared with everyone followed, then the events join.
ConcordanceSums count_as_earlier(const SurvivalSample& s, std::span<const double> weights,
                                 std::span<const double> factor, const MarkerRanks& ranks, double tau,
                                 HostPool* pool, const PartnerSums* partners) {
  RankTree followed(ranks.distinct.size(), pool);
  ConcordanceSums sums;
  // [first, end) is one run of equal times. An empty sample skips the loop and leaves zero sums,
  // whose estimate is NaN.
  for (size_t end = s.size(); end > 0;) {
    size_t first = end - 1;
    while (first > 0 && s.time[first - 1] == s.time[end - 1]) --first;
    for (size_t j = first; j < end; ++j)
      if (!s.event[j]) followed.add(ranks.rank[j], weights[j]);
    // With events A and B and a censored C all at time 5, the tree holds C but neither A nor B
    // here: A-C and B-C are counted, A-B is not, and no event meets itself.
    for (size_t i = first; i < end; ++i) {
      if (!counted_event(s, i, tau)) continue;
      const uint32_t r = ranks.rank[i];
      // A lower rank among those followed longer means the earlier failure had the higher score,
      // hence concordant.
      const double lower = followed.below(r), equal = followed.at(r), higher = followed.total() - lower - equal;
      const double v = weights[i] * (factor.empty() ? 1.0 : factor[i]);
      sums.concordant += v * lower;
      sums.discordant += v * higher;
      sums.tied += v * equal;
      // These sums leave out both weights[i] and factor[i], so they suit the influence only when
      // the factor is empty, as harrell_concordance passes it.
      if (partners != nullptr) {
        partners->concordant[i] += lower;
        partners->discordant[i] += higher;
        partners->tied[i] += equal;
      }
    }
    // Events after tau join too: they are not counted as earlier failures but remain partners of
    // the events before them.
    for (size_t j = first; j < end; ++j)
      if (s.event[j]) followed.add(ranks.rank[j], weights[j]);
    end = first;
  }
  return sums;
}

// count_as_earlier for each lane, the lanes' trees side by side.
std::array<ConcordanceSums, kConcordanceLanes> count_lanes_as_earlier(const SurvivalSample& s,
                                                                      const ConcordanceLanes& weights,
                                                                      const ConcordanceLanes& factor,
                                                                      const MarkerRanks& ranks, double tau,
                                                                      HostPool* pool) {
  using Tree = RankLanesTree<kConcordanceLanes>;
  Tree followed(ranks.distinct.size(), pool);
  std::array<ConcordanceSums, kConcordanceLanes> sums{};
  auto weights_of = [&](size_t j) {
    Tree::Lanes w;
    for (size_t l = 0; l < kConcordanceLanes; ++l) w[l] = weights[l][j];
    return w;
  };
  for (size_t end = s.size(); end > 0;) {
    size_t first = end - 1;
    while (first > 0 && s.time[first - 1] == s.time[end - 1]) --first;
    for (size_t j = first; j < end; ++j)
      if (!s.event[j]) followed.add(ranks.rank[j], weights_of(j));
    for (size_t i = first; i < end; ++i) {
      if (!counted_event(s, i, tau)) continue;
      const uint32_t r = ranks.rank[i];
      // The tree is not changed until every event of this time is compared, so the references stay
      // current.
      const Tree::Lanes lower = followed.below(r), &equal = followed.at(r), &total = followed.total();
      for (size_t l = 0; l < kConcordanceLanes; ++l) {
        // Subtracted in the same order as in count_as_earlier; another order could round
        // differently and break the equality of bits.
        const double higher = total[l] - lower[l] - equal[l];
        const double v = weights[l][i] * factor[l][i];
        sums[l].concordant += v * lower[l];
        sums[l].discordant += v * higher;
        sums[l].tied += v * equal[l];
      }
    }
    for (size_t j = first; j < end; ++j)
      if (s.event[j]) followed.add(ranks.rank[j], weights_of(j));
    end = first;
  }
  return sums;
}

// Up the times: each subject is compared with the counted events before
// it (and, when it is censored, with those at its own time).
void count_as_later(const SurvivalSample& s, const MarkerRanks& ranks, double tau, HostPool* pool,
                    const PartnerSums& partners) {
  RankTree failed(ranks.distinct.size(), pool);
  auto compare = [&](size_t j) {
    const uint32_t r = ranks.rank[j];
    // Seen from the later subject the sides swap: a failure with a higher rank than j makes the
    // pair concordant.
    partners.concordant[j] += failed.above(r);
    partners.discordant[j] += failed.below(r);
    partners.tied[j] += failed.at(r);
  };
  for (size_t first = 0; first < s.size();) {
    const size_t end = time_run_end(s, first);
    for (size_t j = first; j < end; ++j)
      if (s.event[j]) compare(j);
    // Added between the two comparisons, so that events miss those at their own time and censored
    // subjects meet them. Only counted events enter, which matches the pairs of the downward pass.
    for (size_t i = first; i < end; ++i)
      if (counted_event(s, i, tau)) failed.add(ranks.rank[i], s.weight[i]);
    for (size_t j = first; j < end; ++j)
      if (!s.event[j]) compare(j);
    first = end;
  }
}

}  // namespace

ConcordanceSums count_concordance(const SurvivalSample& s, std::span<const double> weights,
                                  std::span<const double> event_factor, const MarkerRanks& ranks, double tau,
                                  HostPool* pool) {
  return count_as_earlier(s, weights, event_factor, ranks, tau, pool, nullptr);
}

std::array<ConcordanceSums, kConcordanceLanes> count_concordance_lanes(const SurvivalSample& s,
                                                                       const ConcordanceLanes& weights,
                                                                       const ConcordanceLanes& event_factor,
                                                                       const MarkerRanks& ranks, double tau,
                                                                       HostPool* pool) {
  return count_lanes_as_earlier(s, weights, event_factor, ranks, tau, pool);
}

ConcordanceSums harrell_concordance(const SurvivalSample& s, const MarkerRanks& ranks, double tau, HostPool* pool,
                                    std::span<double> influence) {
  if (influence.empty()) return count_as_earlier(s, s.weight, {}, ranks, tau, pool, nullptr);
  const size_t n = s.size();
  PoolVector<double> discordant(n, PoolAllocator<double>(pool)), tied(n, PoolAllocator<double>(pool));
  std::fill(influence.begin(), influence.end(), 0.0);
  // The caller's influence doubles as the concordant sums until the last loop overwrites it, hence
  // the fill with zeros.
  const PartnerSums partners{influence, discordant, tied};
  const ConcordanceSums sums = count_as_earlier(s, s.weight, {}, ranks, tau, pool, &partners);
  count_as_later(s, ranks, tau, pool, partners);
  // With weights 1, events at times 1, 2, 3 and scores 3, 1, 2, two pairs are concordant and one
  // discordant, so C = 2/3. The first subject has c_i = 2 and d_i = 0, giving 2 * (1/3) / 3 = 2/9;
  // the others have 1 and 1, giving -1/9 each. Without comparable pairs C is NaN, and the
  // influence is set to 0 instead.
  const double comparable = sums.comparable(), c = sums.estimate();
  for (size_t i = 0; i < n; ++i)
    influence[i] = comparable > 0 ? (influence[i] * (1 - c) + tied[i] * (0.5 - c) - c * discordant[i]) / comparable : 0;
  return sums;
}

double influence_variance(const SurvivalSample& s, std::span<const double> a, std::span<const double> b) {
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Subtracting per subject before squaring keeps the covariance of two models' C. Influences
    // 2/9, -1/9, -1/9 with weights 1 and no `b` give 6/81.
    const double u = a[i] - (b.empty() ? 0.0 : b[i]);
    sum += s.weight[i] * u * u;
  }
  return sum;
}

void uno_event_factors(const SurvivalSample& s, std::span<const double> weights, std::span<double> out) {
  // `out` first holds G(T_i-) and is then turned into the factor in place: 0.8 becomes 1 / 0.64 =
  // 1.5625.
  censoring_survival_before(s, weights, out);
  // An event is always followed at its own time, so G(T_i-) > 0 there.
  for (size_t i = 0; i < s.size(); ++i) out[i] = out[i] > 0 ? 1 / (out[i] * out[i]) : 0;
}

ConcordanceSums uno_concordance(const SurvivalSample& s, std::span<const double> weights, const MarkerRanks& ranks,
                                double tau, HostPool* pool) {
  // The factors and the count share `weights`, so a perturbed set also gets its own censoring
  // survival.
  PoolVector<double> factor(s.size(), PoolAllocator<double>(pool));
  uno_event_factors(s, weights, factor);
  return count_as_earlier(s, weights, factor, ranks, tau, pool, nullptr);
}

}  // namespace rt
