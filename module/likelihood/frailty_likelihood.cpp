// The shared-frailty likelihood over the plain layout; the terms and the
// order they are summed in are in frailty_likelihood.h.
#include "likelihood/frailty_likelihood.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>

#include "dataprep/stratum_reader.h"
#include "host/fit_workers.h"
#include "host/fp_exception_report.h"
#include "host/pools.h"
#include "likelihood/frailty_rank_terms.h"
#include "likelihood/stratum_walks.h"
#include "packed_index.h"
#include "trap_exp_pow.h"

namespace {

// The pairs' terms are shared out among the fit's threads by ranges of at
// least this many frailties' rows, about this many ranges per thread.
constexpr int32_t kFewestPairRows = 16;
constexpr int32_t kPairRangesPerThread = 4;
// A stratum held in memory is read by the fit's threads in chunks of this
// many records, when it has two chunks or more.
constexpr int32_t kRecordChunk = 1024;
constexpr double kLn2 = 0.693147180559945309417232121458176568;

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
  double* a;            // per group: sum a, b, sum c, e, h, and c S1 - e T1 (p)
  double* b;
  double* c;
  double* e;
  double* h;
  double* c_row;
  double* pair_weight;  // per record: K, the sum of c over the groups it is at risk for
};

// Everything one evaluation sums into, besides the targets.
struct Accumulators {
  double* chunk_largest;  // per chunk of records: its largest linear predictor
  double* zeros;        // p: the S1 a stratum's walk starts from
  double* tied_row;     // p: T1 of the open group
  double* risk_row;     // p: S1 of the risk set
  double* walk_gradient;  // p: the fixed effects' walk's score, left aside
  double* ascending;    // p: C while the groups are passed back
  // q each per thread of the pairs' terms: A - E, and T0_g over the
  // distinct frailties g of a tied group's events, listed.
  double* running;
  double* tied;
  int32_t* tied_frailties;
  // q(q-1)/2 with the information: the pairs' terms above the diagonal,
  // row f holding columns f+1 .. q-1 one after the other, so that a
  // record's terms are added along a row (the packed information holds
  // them down a column, an element to a cache line); added in at the end.
  double* upper_pairs;
};

// The evaluation's arrays, carved one after the other out of the fit's
// scratch, which is kept from one evaluation to the next: the records'
// arrays of a stratum of at most `records` records and the sums. Every
// array is written before it is read, but for those cleared here.
class ScratchCarver {
 public:
  // Over no memory the carver only counts the doubles the arrays take.
  explicit ScratchCarver(double* base) : base_(base) {}
  template <class Element>
  Element* take(int64_t count) {
    Element* at = base_ != nullptr ? reinterpret_cast<Element*>(base_ + used_) : nullptr;
    used_ += (std::max<int64_t>(count, 1) * static_cast<int64_t>(sizeof(Element)) + 7) / 8;
    return at;
  }
  int64_t used() const { return used_; }

 private:
  double* base_;
  int64_t used_ = 0;
};

void carve_work(ScratchCarver& carver, int64_t records, int32_t p, int32_t q, int32_t pair_threads,
                bool information, StratumTerms* t, Accumulators* acc) {
  t->p = p;
  t->q = q;
  for (double** array : {&t->eta, &t->risk, &t->w, &t->freq, &t->status, &t->a, &t->b, &t->c, &t->e, &t->h, &t->pair_weight})
    *array = carver.take<double>(records);
  t->frailty = carver.take<int32_t>(records);
  t->closes = carver.take<int32_t>(records);
  t->rows = carver.take<double>(records * p);
  t->c_row = carver.take<double>(records * p);
  acc->chunk_largest = carver.take<double>(records / kRecordChunk + 1);
  acc->zeros = carver.take<double>(p);
  acc->tied_row = carver.take<double>(p);
  acc->risk_row = carver.take<double>(p);
  acc->walk_gradient = carver.take<double>(p);
  acc->ascending = carver.take<double>(p);
  acc->running = carver.take<double>(static_cast<int64_t>(q) * pair_threads);
  acc->tied = carver.take<double>(static_cast<int64_t>(q) * pair_threads);
  acc->tied_frailties = carver.take<int32_t>(static_cast<int64_t>(q) * pair_threads);
  if (information) acc->upper_pairs = carver.take<double>(static_cast<int64_t>(q) * (q - 1) / 2);
}

double* information_at(const LikelihoodTargets& targets, int64_t i, int64_t j) {
  return &targets.information[i >= j ? j + i * (i + 1) / 2 : i + j * (j + 1) / 2];
}

// What a record's values are read with.
struct RecordReading {
  const RiskSetRecord* layout;
  const int32_t* columns;
  const int32_t* frailty_of_level;
  const double* point;
};

// Record i's row, frailty, status, weights and linear predictor into the
// stratum's arrays; returns the linear predictor.
double read_record(const double* record, int32_t i, const RecordReading& reading, StratumTerms* t) {
  const RiskSetRecord& layout = *reading.layout;
  const int32_t p = t->p;
  double* x = t->rows + static_cast<int64_t>(i) * p;
  const double* design = record + layout.values;
  for (int32_t k = 0; k < p; ++k) x[k] = design[reading.columns != nullptr ? reading.columns[k] : k];
  t->frailty[i] = reading.frailty_of_level[static_cast<int32_t>(record[layout.random_level])];
  t->status[i] = record[layout.status];
  t->freq[i] = record_freq(layout, record);
  t->w[i] = t->freq[i] * record_weight(layout, record);
  t->eta[i] = record_offset_value(layout, record) + dot_product(x, reading.point, p) + reading.point[p + t->frailty[i]];
  return t->eta[i];
}

// The risks w exp(eta - shift) of records first .. end - 1, their
// exponentials taken together.
void take_risks(StratumTerms* t, int32_t first, int32_t end, double shift) {
  for (int32_t i = first; i < end; ++i) t->risk[i] = t->eta[i] - shift;
  trap_exp_batch(t->risk + first, end - first, t->risk + first);
  for (int32_t i = first; i < end; ++i) t->risk[i] *= t->w[i];
}

// A stratum held in memory is read, and its risks taken, in chunks of
// records that the fit's threads claim one at a time: every record's
// values are its own and the shift is the largest of the chunks' largest
// linear predictors, so the arrays are the same on any number of threads.
struct RecordJob {
  RecordReading reading;
  StratumTerms* terms;
  const char* first_record;
  int32_t record_bytes;
  int32_t chunk_count;
  double* chunk_largest;
  bool risks;  // false: read the records; true: take the risks at `shift`
  double shift;
  std::atomic<int32_t> next_chunk;
};

void work_on_record_chunks(SharedFitWork& share) {
  auto& job = *static_cast<RecordJob*>(share.job);
  StratumTerms* t = job.terms;
  for (int32_t c; (c = job.next_chunk.fetch_add(1)) < job.chunk_count;) {
    const int32_t first = c * kRecordChunk, end = std::min(t->records, first + kRecordChunk);
    if (job.risks) {
      take_risks(t, first, end, job.shift);
      continue;
    }
    double largest = -kLargestDouble;
    for (int32_t i = first; i < end; ++i) {
      const auto* record = reinterpret_cast<const double*>(job.first_record + static_cast<int64_t>(i) * job.record_bytes);
      largest = std::max(largest, read_record(record, i, job.reading, t));
    }
    job.chunk_largest[c] = largest;
  }
}

void run_record_chunks(StepLedger* ledger, FitState* fit, RecordJob* job, int32_t helpers) {
  job->next_chunk = 0;
  share_fit_work(&fit->fit_workers, ledger->step_pool, &work_on_record_chunks, job,
                 std::min(helpers, job->chunk_count - 1));
}

// The stratum's records: rows, frailties, linear predictors and risks, the
// latter held relative to the stratum's largest linear predictor, which is
// returned.
double read_stratum(StepLedger* ledger, FitState* fit, PreparedData* data, BayesRun* bayes_run,
                    const StratumNode* stratum, const RecordReading& reading,
                    double* chunk_largest, StratumTerms* t) {
  StratumReader reader;
  begin_stratum_records(&reader, data, bayes_run, stratum, *reading.layout);
  t->records = reader.remaining;
  const int32_t helpers = reader.next_in_block != nullptr && t->records >= 2 * kRecordChunk
                              ? fit_helper_count(&fit->fit_workers, ledger->step_pool)
                              : 0;
  double largest = -kLargestDouble;
  if (helpers > 0) {
    RecordJob job{reading, t, reader.next_in_block, reader.record_bytes, (t->records + kRecordChunk - 1) / kRecordChunk,
                  chunk_largest, false, 0.0, {}};
    run_record_chunks(ledger, fit, &job, helpers);
    for (int32_t c = 0; c < job.chunk_count; ++c) largest = std::max(largest, chunk_largest[c]);
    job.risks = true;
    job.shift = largest;
    run_record_chunks(ledger, fit, &job, helpers);
    return largest;
  }
  int32_t i = 0;
  while (const double* record = next_stratum_record(&reader)) largest = std::max(largest, read_record(record, i++, reading, t));
  take_risks(t, 0, t->records, largest);
  return largest;
}

// A group's sums a, b, c, e, h (frailty_likelihood.h).
struct GroupSums {
  double a = 0, b = 0, c = 0, e = 0, h = 0;
  double log_term = 0;  // the group's term of log L besides its events' w eta
};

GroupSums breslow_sums(double s0, double event_weight, double shift) {
  const double s = std::max(s0, kRiskSumFloor);
  return {event_weight / s, 0.0, event_weight / (s * s), 0.0, 0.0, -event_weight * (shift + std::log(s))};
}

GroupSums efron_sums(double s0, double t0, double freq, double weight, double shift) {
  GroupSums g;
  const int32_t terms = static_cast<int32_t>(freq);
  if (terms <= 0) return g;
  const double mean_weight = weight / freq;
  // The product of the denominators, its binary exponent kept apart so
  // that it neither overflows nor underflows: one logarithm per group.
  double product = 1.0;
  int64_t exponent = 0;
  for (int32_t j = 0; j < terms; ++j) {
    const double phi = j / freq;
    const double denominator = s0 - phi * t0;
    const bool floored = denominator < kRiskSumFloor;
    const double r = floored ? kRiskSumReciprocalCap : 1.0 / denominator;
    int32_t binary = 0;
    product = std::frexp(product * (floored ? kRiskSumFloor : denominator), &binary);
    exponent += binary;
    g.a += r;
    g.b += phi * r;
    g.c += r * r;
    g.e += phi * r * r;
    g.h += phi * phi * r * r;
  }
  g.log_term = -mean_weight * (std::log(product) + static_cast<double>(exponent) * kLn2 + terms * shift);
  g.a *= mean_weight;
  g.b *= mean_weight;
  g.c *= mean_weight;
  g.e *= mean_weight;
  g.h *= mean_weight;
  return g;
}

// The information's terms of the events of the group that closes at
// `last` (its first record `first`) that come with b, e and h: I_g,g -=
// b r_j; I_g,b -= b r_j x_j - e r_j S1 + h r_j T1. Their score's term, U_g
// += b r_j, comes in the ascending pass, and the terms of I_g,h with the
// pairs' terms (add_pair_terms).
void add_own_event_terms(const StratumTerms& t, int32_t first, int32_t last, const GroupSums& g, const double* s1,
                         const Accumulators& acc, const LikelihoodTargets& targets) {
  const int32_t p = t.p;
  for (int32_t i = first; i <= last; ++i) {
    if (std::abs(static_cast<int32_t>(t.status[i])) != kEventStatusCode) continue;
    const double r = t.risk[i];
    const int64_t gi = p + t.frailty[i];
    *information_at(targets, gi, gi) -= g.b * r;
    const double* x = t.rows + static_cast<int64_t>(i) * p;
    for (int32_t k = 0; k < p; ++k)
      *information_at(targets, gi, k) += -g.b * r * x[k] + g.e * r * s1[k] - g.h * r * acc.tied_row[k];
  }
}

// The descending pass: log L, the fixed effects' score (sum w x over the
// events less a S1 - b T1 over the groups, S1 and T1 the sums of r x over
// the risk set and over the group's events), the events' own terms, and
// each group's sums for the ascending pass. The fixed effects' block of
// the information comes from the ordinary walk, whose value and score are
// left aside.
template <class Walk>
void walk_down(FitState* fit, StratumTerms& t, double shift, const Accumulators& acc,
               const LikelihoodTargets& targets, bool efron) {
  const int32_t p = t.p;
  const bool derivatives = targets.gradient != nullptr;
  const bool information = targets.information != nullptr;
  double walk_value = 0;
  const LikelihoodTargets fixed{&walk_value, acc.walk_gradient, targets.information, nullptr};
  Walk walk(state_walk_areas(fit), p, fixed);
  if (information) {
    std::fill(acc.walk_gradient, acc.walk_gradient + p, 0.0);
    // The rows stay in the stratum's arrays while it is walked.
    walk.restart(true);
    walk.carry(shift, 0.0, acc.zeros, 0.0);
  }
  std::fill(acc.risk_row, acc.risk_row + p, 0.0);
  double s0 = 0, t0 = 0, event_freq = 0, event_weight = 0;
  int32_t first = 0;
  t.groups = 0;
  for (int32_t i = 0; i < t.records; ++i) {
    const double* x = t.rows + static_cast<int64_t>(i) * p;
    const int32_t code = std::abs(static_cast<int32_t>(t.status[i]));
    if (information) walk.read(WalkRecord{t.status[i], code, t.freq[i], t.w[i], x, t.eta[i]});
    const double r = t.risk[i];
    s0 += r;
    if (derivatives) add_scaled_unwatched(acc.risk_row, x, p, r);
    if (code == kEventStatusCode) {
      t0 += r;
      event_freq += t.freq[i];
      event_weight += t.w[i];
      *targets.value += t.w[i] * t.eta[i];
      if (derivatives) {
        targets.gradient[p + t.frailty[i]] += t.w[i];
        add_scaled_unwatched(targets.gradient, x, p, t.w[i]);
        add_scaled_unwatched(acc.tied_row, x, p, r);
      }
    }
    if (!(t.status[i] > 0.0)) continue;
    const GroupSums g = efron ? efron_sums(s0, t0, event_freq, event_weight, shift)
                              : breslow_sums(s0, event_weight, shift);
    *targets.value += g.log_term;
    const int32_t k = t.groups++;
    t.closes[k] = i;
    t.a[k] = g.a;
    t.c[k] = g.c;
    t.b[k] = g.b;
    t.e[k] = g.e;
    t.h[k] = g.h;
    if (derivatives) {
      add_scaled_unwatched(targets.gradient, acc.risk_row, p, -g.a);
      if (g.b != 0.0) add_scaled_unwatched(targets.gradient, acc.tied_row, p, g.b);
    }
    if (information) {
      // C's term c S1 - e T1.
      double* c_row = t.c_row + static_cast<int64_t>(k) * p;
      for (int32_t j = 0; j < p; ++j) c_row[j] = g.c * acc.risk_row[j] - g.e * acc.tied_row[j];
    }
    if (information && (g.b != 0.0 || g.e != 0.0 || g.h != 0.0))
      add_own_event_terms(t, first, i, g, acc.risk_row, acc, targets);
    if (derivatives) std::fill(acc.tied_row, acc.tied_row + p, 0.0);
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

bool is_event(const StratumTerms& t, int32_t i) { return std::abs(static_cast<int32_t>(t.status[i])) == kEventStatusCode; }

// One column of the low-rank form: its sums and its stratum's first column.
int32_t add_rank_column(FrailtyRankTerms* rank, int32_t stratum_start, double a, double c) {
  const int32_t column = rank->columns++;
  assert(column < rank->column_room);
  rank->column_a[column] = a;
  rank->column_c[column] = c;
  rank->column_stratum_start[column] = stratum_start;
  return column;
}

void add_rank_entry(FrailtyRankTerms* rank, int32_t frailty, double risk, int32_t column) {
  assert(rank->records < rank->record_room);
  rank->record_frailty[rank->records] = frailty;
  rank->record_risk[rank->records] = risk;
  rank->record_column[rank->records++] = column;
}

// The stratum's groups and records in the low-rank form, its columns
// following those of the strata before it. A group whose terms are
// Breslow's form (no e and h) is one column at which its records start.
// A tied group under Efron's handling adds
//   c S0 S0' - e (S0 T0' + T0 S0') + h T0 T0'
// which is two rank-one terms of the same kind: with t = h/e,
//   (c - e^2/h) S0 S0' + (e^2/h) (S0 - t T0)(S0 - t T0)',
// c - e^2/h >= 0 by Cauchy-Schwarz over the group's shares. Its columns
// are the share column S0 - t T0 and then the S0 column: the group's
// records start at the share column, its events with r (1 - t) there and
// r t more at the S0 column, so that every record of the group and after
// it has its whole r from the S0 column on. The columns' a split the
// group's a and b alike: b/t on the share column, a - b/t on the other,
// which gives each record of the group its a r - b r (events) or a r.
void report_rank_terms(const StratumTerms& t, FrailtyRankTerms* rank) {
  const int32_t start = rank->columns;
  for (int32_t k = 0; k < t.groups; ++k) {
    const int32_t first = k > 0 ? t.closes[k - 1] + 1 : 0;
    const bool shared = t.h[k] > 0.0;
    if (!shared) {
      assert(t.b[k] == 0.0 && t.e[k] == 0.0);
      const int32_t column = add_rank_column(rank, start, t.a[k], t.c[k]);
      for (int32_t i = first; i <= t.closes[k]; ++i) add_rank_entry(rank, t.frailty[i], t.risk[i], column);
      continue;
    }
    assert(t.e[k] > 0.0);
    const double tilt = t.h[k] / t.e[k];
    const double share_c = t.e[k] / tilt;
    const int32_t share = add_rank_column(rank, start, t.b[k] / tilt, share_c);
    for (int32_t i = first; i <= t.closes[k]; ++i)
      add_rank_entry(rank, t.frailty[i], is_event(t, i) ? t.risk[i] * (1.0 - tilt) : t.risk[i], share);
    const int32_t whole = add_rank_column(rank, start, t.a[k] - t.b[k] / tilt, std::max(t.c[k] - share_c, 0.0));
    for (int32_t i = first; i <= t.closes[k]; ++i)
      if (is_event(t, i)) add_rank_entry(rank, t.frailty[i], t.risk[i] * tilt, whole);
  }
}

// The ascending pass: each record's terms with the sums of the groups it
// is at risk for, and with the information each record's K, the sum of c
// over those groups, for the pairs' terms.
void walk_up(const StratumTerms& t, const Accumulators& acc, const LikelihoodTargets& targets) {
  const int32_t p = t.p;
  const bool information = targets.information != nullptr;
  double sum_a = 0, sum_c = 0;
  std::fill(acc.ascending, acc.ascending + p, 0.0);
  for (int32_t k = t.groups - 1; k >= 0; --k) {
    sum_a += t.a[k];
    sum_c += t.c[k];
    const int32_t first = k > 0 ? t.closes[k - 1] + 1 : 0;
    if (information) add_scaled_unwatched(acc.ascending, t.c_row + static_cast<int64_t>(k) * p, p, 1.0);
    for (int32_t i = t.closes[k]; i >= first; --i) {
      const int64_t gi = p + t.frailty[i];
      const double r = t.risk[i];
      targets.gradient[gi] -= r * sum_a;
      // The group's own events: b r.
      if (t.b[k] != 0.0 && std::abs(static_cast<int32_t>(t.status[i])) == kEventStatusCode)
        targets.gradient[gi] += t.b[k] * r;
      if (!information) continue;
      const double* x = t.rows + static_cast<int64_t>(i) * p;
      for (int32_t j = 0; j < p; ++j) *information_at(targets, gi, j) += r * (sum_a * x[j] - acc.ascending[j]);
      *information_at(targets, gi, gi) += r * sum_a;
      t.pair_weight[i] = sum_c;
    }
  }
}

// A thread's work for the pairs' terms: q each of A - E and T0, and the
// frailties listed in T0.
struct PairWork {
  double* running;
  double* tied;
  int32_t* tied_frailties;
};

// -h T0 T0' of the tied group of records first .. last over the distinct
// frailties of its events, in the rows of [first_row, end_row): element
// (f, g), g <= f, in row f. A frailty whose T0 is 0 adds nothing and is
// not listed.
void add_tied_pairs(const StratumTerms& t, int32_t first, int32_t last, double h, const PairWork& work,
                    int32_t first_row, int32_t end_row, const LikelihoodTargets& targets) {
  int32_t count = 0;
  for (int32_t i = first; i <= last; ++i) {
    const double r = t.risk[i];
    if (std::abs(static_cast<int32_t>(t.status[i])) != kEventStatusCode || r == 0.0) continue;
    const int32_t f = t.frailty[i];
    if (work.tied[f] == 0.0) work.tied_frailties[count++] = f;
    work.tied[f] += r;
  }
  for (int32_t u = 0; u < count; ++u) {
    const int32_t f = work.tied_frailties[u];
    if (f < first_row || f >= end_row) continue;
    double* row = targets.information + packed_triangle_count(t.p + f) + t.p;
    const double scaled = h * work.tied[f];
    for (int32_t v = 0; v < count; ++v) {
      const int32_t other = work.tied_frailties[v];
      if (other <= f) row[other] -= scaled * work.tied[other];
    }
  }
  for (int32_t u = 0; u < count; ++u) work.tied[work.tied_frailties[u]] = 0.0;
}

// The pairs' terms of the frailties' information, passed in ascending time
// like walk_up with the running vector A - E (frailty_likelihood.h), for
// the rows of the frailties in [first_row, end_row): a record of frailty f
// adds -r A to row f (below the diagonal in the information, above it in
// the pairs' own rows), -2 r A_f - r^2 K on the diagonal, and then r K to
// A_f; a tied group adds its -h T0 T0' first. Every range keeps all of A,
// whose terms come in the same order in each, and writes its own rows
// alone, so that every element is summed in the same order however the
// rows are shared out.
void add_pair_terms(const StratumTerms& t, double* upper_pairs, const PairWork& work, int32_t first_row,
                    int32_t end_row, const LikelihoodTargets& targets) {
  const int32_t p = t.p, q = t.q;
  double* running = work.running;
  std::fill(running, running + q, 0.0);
  std::fill(work.tied, work.tied + q, 0.0);
  for (int32_t k = t.groups - 1; k >= 0; --k) {
    const int32_t first = k > 0 ? t.closes[k - 1] + 1 : 0;
    if (t.h[k] != 0.0) add_tied_pairs(t, first, t.closes[k], t.h[k], work, first_row, end_row, targets);
    // E_g += e T0_g over the group's events: a record of frailty h at risk
    // here adds r E_g to I_g,h, which makes e T0_g S0_h.
    if (t.e[k] != 0.0)
      for (int32_t i = first; i <= t.closes[k]; ++i)
        if (std::abs(static_cast<int32_t>(t.status[i])) == kEventStatusCode) running[t.frailty[i]] -= t.e[k] * t.risk[i];
    for (int32_t i = t.closes[k]; i >= first; --i) {
      const int32_t f = t.frailty[i];
      const double r = t.risk[i];
      if (f >= first_row && f < end_row) {
        double* row = targets.information + packed_triangle_count(p + f) + p;
        for (int32_t h = 0; h < f; ++h) row[h] -= r * running[h];
        double* above = upper_pairs + upper_row_offset(f, q) - (f + 1);
        for (int32_t h = f + 1; h < q; ++h) above[h] -= r * running[h];
        row[f] -= 2.0 * r * running[f] + r * r * t.pair_weight[i];
      }
      running[f] += r * t.pair_weight[i];
    }
  }
}

// The pairs' terms of one stratum shared out by ranges of rows among the
// fit's threads.
struct PairJob {
  const StratumTerms* terms;
  double* upper_pairs;
  PairWork work;  // q per thread each
  const LikelihoodTargets* targets;
  int32_t range_rows;
  int32_t range_count;
  std::atomic<int32_t> next_range;
  std::atomic<int32_t> next_slot;
};

void add_claimed_pair_ranges(SharedFitWork& share) {
  auto& job = *static_cast<PairJob*>(share.job);
  const int64_t slot = static_cast<int64_t>(job.next_slot.fetch_add(1)) * job.terms->q;
  const PairWork work{job.work.running + slot, job.work.tied + slot, job.work.tied_frailties + slot};
  for (int32_t c; (c = job.next_range.fetch_add(1)) < job.range_count;) {
    const int32_t first_row = c * job.range_rows;
    add_pair_terms(*job.terms, job.upper_pairs, work, first_row, std::min(job.terms->q, first_row + job.range_rows),
                   *job.targets);
  }
}

void add_stratum_pairs(StepLedger* ledger, FitState* fit, const StratumTerms& t, const Accumulators& acc, int32_t threads,
                       PairJob* job, const LikelihoodTargets& targets) {
  job->terms = &t;
  job->upper_pairs = acc.upper_pairs;
  job->work = {acc.running, acc.tied, acc.tied_frailties};
  job->targets = &targets;
  job->next_range = 0;
  job->next_slot = 0;
  if (threads == 1) {
    SharedFitWork alone{job, {false}};
    add_claimed_pair_ranges(alone);
  } else {
    share_fit_work(&fit->fit_workers, ledger->step_pool, &add_claimed_pair_ranges, job, threads - 1);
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
  PairJob pairs{};
  int32_t pair_threads = 1;
  const bool information = targets.information != nullptr;
  // With the fit's low-rank form the frailties' pairs go there instead of
  // into the information (frailty_rank_terms.h).
  FrailtyRankTerms* rank = information ? fit->frailty_rank_terms : nullptr;
  if (rank != nullptr) {
    rank->records = 0;
    rank->columns = 0;
  }
  const bool pair_block = information && rank == nullptr;
  if (pair_block) {
    // Ranges of rows, several per thread so that uneven clusters even out.
    const int32_t helpers =
        q >= 2 * kFewestPairRows ? fit_helper_count(&fit->fit_workers, ledger->step_pool) : 0;
    pairs.range_rows = std::max(kFewestPairRows, (q + kPairRangesPerThread * (helpers + 1) - 1) /
                                                     (kPairRangesPerThread * (helpers + 1)));
    pairs.range_count = std::max(1, (q + pairs.range_rows - 1) / pairs.range_rows);
    pair_threads = std::min(helpers + 1, pairs.range_count);
  }
  // The arrays' size, counted by carving them from no memory first.
  StratumTerms t{};
  Accumulators acc{};
  const int64_t records = std::max<int64_t>(largest, 1);
  ScratchCarver measure(nullptr);
  carve_work(measure, records, p, q, pair_threads, pair_block, &t, &acc);
  double* scratch = fit_work_scratch(&fit->fit_workers, ledger->step_pool, measure.used());
  if (scratch == nullptr) end_step_without_memory("the frailty likelihood's work");
  ScratchCarver carver(scratch);
  carve_work(carver, records, p, q, pair_threads, pair_block, &t, &acc);
  std::fill_n(acc.zeros, p, 0.0);
  std::fill_n(acc.tied_row, p, 0.0);
  if (pair_block) std::fill_n(acc.upper_pairs, static_cast<int64_t>(q) * (q - 1) / 2, 0.0);
  const RecordReading reading{&layout, columns, frailty_of_level, point};
  const MaskedBlasCall watch;
  for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded) continue;
    const double shift = read_stratum(ledger, fit, data, bayes_run, stratum, reading, acc.chunk_largest, &t);
    if (efron)
      walk_down<EfronWalk>(fit, t, shift, acc, targets, true);
    else
      walk_down<BreslowWalk>(fit, t, shift, acc, targets, false);
    if (targets.gradient != nullptr) walk_up(t, acc, targets);
    if (pair_block) add_stratum_pairs(ledger, fit, t, acc, pair_threads, &pairs, targets);
    if (rank != nullptr) report_rank_terms(t, rank);
  }
  if (pair_block) add_upper_pairs(acc, p, q, targets);
  return 0;
}
