// The shared-frailty likelihood over the plain layout; the terms and the
// order they are summed in are in frailty_likelihood.h.
#include "likelihood/frailty_likelihood.h"

#include <algorithm>
#include <cmath>

#include "dataprep/group_arrays.h"
#include "dataprep/stratum_reader.h"
#include "host/fp_exception_report.h"
#include "host/pools.h"
#include "likelihood/stratum_walks.h"
#include "packed_index.h"
#include "trap_exp_pow.h"

namespace {

// One stratum's records as the passes need them, and its tied groups.
struct StratumTerms {
  int32_t p;
  int32_t q;
  int32_t records = 0;
  int32_t groups = 0;
  double* eta;
  double* risk;         // w exp(eta - shift)
  double* w;            // FREQ x WEIGHT
  double* freq;
  double* status;
  int32_t* frailty;
  double* rows;         // p per record
  int32_t* closes;      // per group: the index of its closing record
  double* a;            // per group: sum a, sum c, e, and c S1 - e T1 (p)
  double* c;
  double* e;
  double* c_row;
};

// The arrays of a stratum of at most `records` records.
bool make_terms(GroupArrays& arrays, int64_t records, int32_t p, int32_t q, StratumTerms* t) {
  t->p = p;
  t->q = q;
  t->eta = arrays.make<double>(records, "the frailty likelihood's records");
  t->risk = arrays.make<double>(records, "the frailty likelihood's records");
  t->w = arrays.make<double>(records, "the frailty likelihood's records");
  t->freq = arrays.make<double>(records, "the frailty likelihood's records");
  t->status = arrays.make<double>(records, "the frailty likelihood's records");
  t->frailty = arrays.make<int32_t>(records, "the frailty likelihood's records");
  t->rows = arrays.make<double>(static_cast<double>(records) * std::max(p, 1), "the frailty likelihood's rows");
  t->closes = arrays.make<int32_t>(records, "the frailty likelihood's tied groups");
  t->a = arrays.make<double>(records, "the frailty likelihood's tied groups");
  t->c = arrays.make<double>(records, "the frailty likelihood's tied groups");
  t->e = arrays.make<double>(records, "the frailty likelihood's tied groups");
  t->c_row = arrays.make<double>(static_cast<double>(records) * std::max(p, 1), "the frailty likelihood's tied groups");
  return !arrays.failed();
}

// Everything one evaluation sums into, besides the targets.
struct Accumulators {
  double* zeros;        // p: the S1 a stratum's walk starts from
  double* tied_row;     // p: T1 of the open group
  double* tied_by_frailty;  // q: T0_g of the open group
  double* ascending;    // p: C while the groups are passed back
  double* pair_sums;    // q: A - E
  // q(q-1)/2 with the information: the pairs' terms above the diagonal,
  // row f holding columns f+1 .. q-1 one after the other, so that a
  // record's terms are added along a row (the packed information holds
  // them down a column, an element to a cache line); added in at the end.
  double* upper_pairs;
  int32_t* group_frailties;  // q: the distinct frailties of the open group's events
  uint8_t* listed;      // q: marks of those listed
};

double* information_at(const LikelihoodTargets& targets, int64_t i, int64_t j) {
  return &targets.information[i >= j ? j + i * (i + 1) / 2 : i + j * (j + 1) / 2];
}

// The stratum's records: rows, frailties and linear predictors; returns the
// largest linear predictor.
double read_stratum(PreparedData* data, BayesRun* bayes_run, const StratumNode* stratum, const RiskSetRecord& layout,
                    const int32_t* columns, const int32_t* frailty_of_level, const double* point, StratumTerms* t) {
  StratumReader reader;
  begin_stratum_records(&reader, data, bayes_run, stratum, layout);
  const int32_t p = t->p;
  double largest = -kLargestDouble;
  int32_t i = 0;
  while (const double* record = next_stratum_record(&reader)) {
    double* x = t->rows + static_cast<int64_t>(i) * p;
    const double* design = record + layout.values;
    for (int32_t k = 0; k < p; ++k) x[k] = design[columns != nullptr ? columns[k] : k];
    t->frailty[i] = frailty_of_level[static_cast<int32_t>(record[layout.random_level])];
    t->status[i] = record[layout.status];
    t->freq[i] = record_freq(layout, record);
    t->w[i] = t->freq[i] * record_weight(layout, record);
    t->eta[i] = record_offset_value(layout, record) + dot_product(x, point, p) + point[p + t->frailty[i]];
    largest = std::max(largest, t->eta[i]);
    ++i;
  }
  t->records = i;
  return largest;
}

// A group's sums a, b, c, e, h (frailty_likelihood.h).
struct GroupSums {
  double a = 0, b = 0, c = 0, e = 0, h = 0;
};

GroupSums breslow_sums(double s0, double event_weight) {
  const double s = std::max(s0, kRiskSumFloor);
  return {event_weight / s, 0.0, event_weight / (s * s), 0.0, 0.0};
}

GroupSums efron_sums(double s0, double t0, double freq, double weight) {
  GroupSums g;
  const int32_t terms = static_cast<int32_t>(freq);
  if (terms <= 0) return g;
  const double mean_weight = weight / freq;
  for (int32_t j = 0; j < terms; ++j) {
    const double phi = j / freq;
    const double denominator = s0 - phi * t0;
    const double r = denominator < kRiskSumFloor ? kRiskSumReciprocalCap : 1.0 / denominator;
    g.a += r;
    g.b += phi * r;
    g.c += r * r;
    g.e += phi * r * r;
    g.h += phi * phi * r * r;
  }
  g.a *= mean_weight;
  g.b *= mean_weight;
  g.c *= mean_weight;
  g.e *= mean_weight;
  g.h *= mean_weight;
  return g;
}

// The terms of the events of the group that closes at `last` (its first
// record `first`) that come with b, e and h: U_g += b r_j; I_g,g -= b r_j;
// I_g,b -= b r_j x_j - e r_j S1 + h r_j T1; and the h terms of I_g,h (the
// e terms of I_g,h, e (T0_g S0_h + S0_g T0_h), are sums over the risk set
// and come in the ascending pass).
void add_own_event_terms(const StratumTerms& t, int32_t first, int32_t last, const GroupSums& g, const double* s1,
                         const Accumulators& acc, const LikelihoodTargets& targets) {
  const int32_t p = t.p;
  for (int32_t i = first; i <= last; ++i) {
    if (std::abs(static_cast<int32_t>(t.status[i])) != kEventStatusCode) continue;
    const int32_t f = t.frailty[i];
    const double r = t.risk[i];
    targets.gradient[p + f] += g.b * r;
    if (targets.information == nullptr) continue;
    const int64_t gi = p + f;
    *information_at(targets, gi, gi) -= g.b * r;
    const double* x = t.rows + static_cast<int64_t>(i) * p;
    for (int32_t k = 0; k < p; ++k)
      *information_at(targets, gi, k) += -g.b * r * x[k] + g.e * r * s1[k] - g.h * r * acc.tied_row[k];
  }
  if (targets.information == nullptr) return;
  // -h T0 T0' over the distinct frailties of the group's events.
  int32_t count = 0;
  for (int32_t i = first; i <= last; ++i) {
    const int32_t f = t.frailty[i];
    if (acc.tied_by_frailty[f] == 0.0 || acc.listed[f] != 0) continue;
    acc.listed[f] = 1;
    acc.group_frailties[count++] = f;
  }
  for (int32_t u = 0; u < count; ++u) {
    const int32_t f = acc.group_frailties[u];
    for (int32_t v = 0; v <= u; ++v) {
      const int32_t other = acc.group_frailties[v];
      *information_at(targets, p + f, p + other) -= g.h * acc.tied_by_frailty[f] * acc.tied_by_frailty[other];
    }
  }
  for (int32_t u = 0; u < count; ++u) acc.listed[acc.group_frailties[u]] = 0;
}

// The descending pass: the fixed effects' terms by the walk, the events'
// own terms, and each group's sums for the ascending pass.
template <class Walk>
void walk_down(FitState* fit, StratumTerms& t, double shift, const Accumulators& acc,
               const LikelihoodTargets& targets, bool efron) {
  const int32_t p = t.p;
  const bool derivatives = targets.gradient != nullptr;
  const bool information = targets.information != nullptr;
  LikelihoodTargets fixed = targets;
  Walk walk(state_walk_areas(fit), p, fixed);
  // The rows stay in the stratum's arrays while it is walked.
  walk.restart(true);
  walk.carry(shift, 0.0, acc.zeros, 0.0);
  // The records' risks w exp(eta - shift), their exponentials taken
  // together.
  for (int32_t i = 0; i < t.records; ++i) t.risk[i] = t.eta[i] - shift;
  trap_exp_batch(t.risk, t.records, t.risk);
  for (int32_t i = 0; i < t.records; ++i) t.risk[i] *= t.w[i];
  double s0 = 0, t0 = 0, event_freq = 0, event_weight = 0;
  int32_t first = 0;
  t.groups = 0;
  for (int32_t i = 0; i < t.records; ++i) {
    const double* x = t.rows + static_cast<int64_t>(i) * p;
    const int32_t code = std::abs(static_cast<int32_t>(t.status[i]));
    walk.read(WalkRecord{t.status[i], code, t.freq[i], t.w[i], x, t.eta[i]});
    const double r = t.risk[i];
    s0 += r;
    if (code == kEventStatusCode) {
      t0 += r;
      event_freq += t.freq[i];
      event_weight += t.w[i];
      if (derivatives) targets.gradient[p + t.frailty[i]] += t.w[i];
      if (information) {
        add_scaled_unwatched(acc.tied_row, x, p, r);
        acc.tied_by_frailty[t.frailty[i]] += r;
      }
    }
    if (!(t.status[i] > 0.0)) continue;
    const GroupSums g = efron ? efron_sums(s0, t0, event_freq, event_weight) : breslow_sums(s0, event_weight);
    const int32_t k = t.groups++;
    t.closes[k] = i;
    t.a[k] = g.a;
    t.c[k] = g.c;
    t.e[k] = g.e;
    if (information) {
      // C's term c S1 - e T1, S1 being the walk's settled risk set.
      double* c_row = t.c_row + static_cast<int64_t>(k) * p;
      const double* s1 = walk.sums().s1;
      for (int32_t j = 0; j < p; ++j) c_row[j] = g.c * s1[j] - g.e * acc.tied_row[j];
    }
    if (derivatives && (g.b != 0.0 || g.e != 0.0 || g.h != 0.0))
      add_own_event_terms(t, first, i, g, walk.sums().s1, acc, targets);
    if (information) {
      std::fill(acc.tied_row, acc.tied_row + p, 0.0);
      for (int32_t j = first; j <= i; ++j) acc.tied_by_frailty[t.frailty[j]] = 0.0;
    }
    t0 = event_freq = event_weight = 0;
    first = i + 1;
  }
}

// Where row f of the pairs' terms above the diagonal starts: rows 0 .. f-1
// hold q-1, q-2, ... elements.
int64_t upper_row_offset(int32_t f, int32_t q) {
  return static_cast<int64_t>(f) * (q - 1) - static_cast<int64_t>(f) * (f - 1) / 2;
}

// Adds the pairs' terms above the diagonal into the information's
// elements (h, f), h > f.
void add_upper_pairs(const Accumulators& acc, int32_t p, int32_t q, const LikelihoodTargets& targets) {
  for (int32_t f = 0; f < q; ++f) {
    const int64_t above = upper_row_offset(f, q) - (f + 1);
    for (int32_t h = f + 1; h < q; ++h) *information_at(targets, p + h, p + f) += acc.upper_pairs[above + h];
  }
}

// The ascending pass: each record's terms with the sums of the groups it
// is at risk for, and the pairs' terms of the information.
void walk_up(const StratumTerms& t, const Accumulators& acc, const LikelihoodTargets& targets) {
  const int32_t p = t.p, q = t.q;
  const bool information = targets.information != nullptr;
  double sum_a = 0, sum_c = 0;
  std::fill(acc.ascending, acc.ascending + p, 0.0);
  if (information) std::fill(acc.pair_sums, acc.pair_sums + q, 0.0);
  for (int32_t k = t.groups - 1; k >= 0; --k) {
    sum_a += t.a[k];
    sum_c += t.c[k];
    const int32_t first = k > 0 ? t.closes[k - 1] + 1 : 0;
    if (information) {
      add_scaled_unwatched(acc.ascending, t.c_row + static_cast<int64_t>(k) * p, p, 1.0);
      // E_g += e T0_g over the group's events: a record of frailty h at
      // risk here adds r E_g to I_g,h, which makes e T0_g S0_h.
      if (t.e[k] != 0.0)
        for (int32_t i = first; i <= t.closes[k]; ++i)
          if (std::abs(static_cast<int32_t>(t.status[i])) == kEventStatusCode)
            acc.pair_sums[t.frailty[i]] -= t.e[k] * t.risk[i];
    }
    for (int32_t i = t.closes[k]; i >= first; --i) {
      const int32_t f = t.frailty[i];
      const int64_t gi = p + f;
      const double r = t.risk[i];
      targets.gradient[gi] -= r * sum_a;
      if (!information) continue;
      const double* x = t.rows + static_cast<int64_t>(i) * p;
      for (int32_t j = 0; j < p; ++j) *information_at(targets, gi, j) += r * (sum_a * x[j] - acc.ascending[j]);
      // Row f of the pairs' sums: r A, below the diagonal in row f, above
      // it in column f, twice on the diagonal.
      double* row = targets.information + packed_triangle_count(static_cast<int32_t>(gi)) + p;
      for (int32_t h = 0; h < f; ++h) row[h] -= r * acc.pair_sums[h];
      const int64_t above = upper_row_offset(f, q) - (f + 1);
      for (int32_t h = f + 1; h < q; ++h) acc.upper_pairs[above + h] -= r * acc.pair_sums[h];
      row[f] += r * sum_a - 2.0 * r * acc.pair_sums[f] - r * r * sum_c;
      acc.pair_sums[f] += r * sum_c;
    }
  }
}

}  // namespace

int32_t add_frailty_likelihood(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, int32_t p, const int32_t* columns, int32_t q,
                               const int32_t* frailty_of_level, const double* point, bool efron,
                               const LikelihoodTargets& targets) {
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  int64_t largest = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next())
    if (!s->excluded) largest = std::max<int64_t>(largest, s->record_count);
  HostPool* pool = ledger->group_pool;
  GroupArrays arrays(ledger);
  StratumTerms t{};
  const bool made = make_terms(arrays, std::max<int64_t>(largest, 1), p, q, &t);
  Accumulators acc{};
  acc.zeros = arrays.make<double>(std::max(p, 1), "the frailty likelihood's sums");
  acc.tied_row = arrays.make<double>(std::max(p, 1), "the frailty likelihood's sums");
  acc.ascending = arrays.make<double>(std::max(p, 1), "the frailty likelihood's sums");
  acc.tied_by_frailty = arrays.make<double>(std::max(q, 1), "the frailty likelihood's sums");
  acc.pair_sums = arrays.make<double>(std::max(q, 1), "the frailty likelihood's sums");
  acc.group_frailties = arrays.make<int32_t>(std::max(q, 1), "the frailty likelihood's sums");
  acc.listed = arrays.make<uint8_t>(std::max(q, 1), "the frailty likelihood's sums");
  const double upper_count = static_cast<double>(q) * (q - 1) / 2;
  if (targets.information != nullptr)
    acc.upper_pairs = arrays.make<double>(std::max(upper_count, 1.0), "the frailty likelihood's pairs");
  int32_t result = 1;
  if (made && !arrays.failed()) {
    if (acc.upper_pairs != nullptr) std::fill(acc.upper_pairs, acc.upper_pairs + static_cast<int64_t>(upper_count), 0.0);
    const MaskedBlasCall watch;
    for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
      if (stratum->excluded) continue;
      const double shift = read_stratum(data, bayes_run, stratum, layout, columns, frailty_of_level, point, &t);
      if (efron)
        walk_down<EfronWalk>(fit, t, shift, acc, targets, true);
      else
        walk_down<BreslowWalk>(fit, t, shift, acc, targets, false);
      if (targets.gradient != nullptr) walk_up(t, acc, targets);
    }
    if (acc.upper_pairs != nullptr) add_upper_pairs(acc, p, q, targets);
    result = 0;
  }
  for (void* block : {static_cast<void*>(t.eta), static_cast<void*>(t.risk), static_cast<void*>(t.w),
                      static_cast<void*>(t.freq), static_cast<void*>(t.status), static_cast<void*>(t.frailty),
                      static_cast<void*>(t.rows), static_cast<void*>(t.closes), static_cast<void*>(t.a),
                      static_cast<void*>(t.c), static_cast<void*>(t.e), static_cast<void*>(t.c_row),
                      static_cast<void*>(acc.zeros),
                      static_cast<void*>(acc.tied_row), static_cast<void*>(acc.ascending),
                      static_cast<void*>(acc.tied_by_frailty),
                      static_cast<void*>(acc.pair_sums), static_cast<void*>(acc.group_frailties),
                      static_cast<void*>(acc.listed), static_cast<void*>(acc.upper_pairs)})
    if (block != nullptr) pool_free(pool, block);
  return result;
}
