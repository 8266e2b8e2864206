/*
 * Adds the weighted log partial likelihood, and the derivatives the targets ask for, stratum by
 * stratum, keeping earlier competing events in the risk set at a weight scaled by censoring
 * survival. allocate_competing_risks_work must have succeeded first, since the walk works in the
 * room it leaves in fit->competing_work and picks its path by the same test. For records fixed in
 * time, an ascending walk stores the competing part of each event time, then a descending walk
 * grows the ordinary sums and joins the two at each closing record. With entry times or computed
 * covariates, the records are reread for each event time. Both paths end in close_joined.
 */
#include "extmodels/competing_risks_walk.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "dataprep/observation_program.h"
#include "dataprep/preparation_messages.h"
#include "extmodels/competing_risks_messages.h"
#include "dataprep/stratum_reader.h"
#include "likelihood/likelihood_block.h"
#include "likelihood/tied_group_terms.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host/status_check.h"
#include "missing_values.h"
#include "host/fp_exception_report.h"
#include "numeric/vector_kernels.h"

namespace {

constexpr int32_t kEventCode = 1;
constexpr int32_t kCompetingCode = 3;
// The competing parts of one block of event times are kept in at most
// this many bytes when the stratum's event times do not all fit in them.
constexpr double kPartsBudgetBytes = 32.0 * 1024 * 1024;

// The size of the status says how the record ended; a positive sign marks the record that closes
// an event time. Codes are therefore compared without the sign, and closings are found by the sign
// alone.
int32_t absolute_code(const RiskSetRecord& layout, const double* record) {
  return std::abs(record_status(layout, record));
}

// Copies settled sums (and their shift) in and out of a kept slot.
void keep_sums(RiskSums& sums, double shift, double* slot, int32_t area) {
  // Rows added in batches may still be pending, so the sums are settled before they are copied.
  // The copy starts at s2 and runs on through S1 to S0, the last of the `area` doubles; with the
  // shift in front, a slot takes area + 1.
  sums.settle();
  slot[0] = shift;
  std::memcpy(slot + 1, sums.s2, 8 * static_cast<size_t>(area));
}

// One evaluation at one point. The ordinary sums, the competing sums and their shifts run on from
// record to record, while joined_ is scratch that is filled anew at each closing, so joining never
// disturbs the running sums.
class CompetingWalk {
 public:
  CompetingWalk(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, const double* point, const LikelihoodTargets& targets,
                CompetingEventTimes* times)
      : ledger_(ledger), settings_(settings), design_(design), data_(data), fit_(fit), bayes_run_(bayes_run),
        work_(*fit->competing_work),
        layout_(risk_set_record_layout(settings, design, data)),
        point_(point),
        targets_(targets),
        times_(times),
        p_(data->param_count),
        order_(evaluation_order(targets)),
        risk_(fit->risk_set_sums, p_, order_),
        joined_(fit->auxiliary_risk_sums, p_, order_),
        competing_(work_.competing, p_, order_) {}

  void run();

 private:
  const double* record(int32_t i) const {
    return reinterpret_cast<const double*>(first_ + static_cast<int64_t>(i) * stride_);
  }
  double linear_predictor(const double* rec, const double* z) const {
    return record_offset_value(layout_, rec) + dot_product(z, point_, p_);
  }
  double weight(const double* rec) const { return record_freq(layout_, rec) * record_weight(layout_, rec); }

  // Records fixed in time.
  void walk_fixed(const StratumNode* stratum);
  void checkpoint_blocks(int32_t times, int32_t block);
  void keep_block_parts(int32_t first_time, int32_t last_time, int32_t start);
  void add_competing(const double* rec);
  // Records whose design row or risk set changes with the event time.
  void walk_per_time(const StratumNode* stratum);
  const double* row_at(const double* rec, double t);

  // S' = S + G(t) C from the ordinary sums and a kept competing part, then
  // the time's closing terms.
  void close_time(const StratumNode* stratum, int32_t group, double t, double g, const double* part);
  void close_joined(const StratumNode* stratum, int32_t group, double t, double g, double shift);

  StepLedger* ledger_;
  StepSettings* settings_;
  DesignRoom* design_;
  PreparedData* data_;
  FitState* fit_;
  BayesRun* bayes_run_;
  const CompetingRisksWork& work_;
  const RiskSetRecord layout_;
  const double* point_;
  const LikelihoodTargets& targets_;
  CompetingEventTimes* times_;
  const int32_t p_;
  const int32_t order_;
  RiskSums risk_;
  RiskSums joined_;
  RiskSums competing_;
  PredictorShift risk_shift_;
  PredictorShift competing_shift_;
  // The weight d of the events gathered since the last closing.
  double event_weight_ = 0.0;
  // Set by run for each stratum before walk_fixed; the per-time path reads through a StratumReader
  // instead and leaves these alone.
  const char* first_ = nullptr;
  int64_t stride_ = 0;
  int32_t count_ = 0;  // the stratum's records
};

// Divides the weight by the record's own G_j only. The factor G(t) is put on in close_time, so one
// running sum serves all the event times. When the shift moves, the sums already held are rescaled
// before the new row goes in, so that old and new terms stand relative to the same shift.
void CompetingWalk::add_competing(const double* rec) {
  const double* z = rec + layout_.values;
  const double eta = linear_predictor(rec, z);
  if (double factor; competing_shift_.move(eta, &factor)) competing_.scale(factor);
  competing_.add_batched(z, weight(rec) / record_censoring_weight(layout_, rec), eta - competing_shift_.shift());
}

// The first ascending walk: the competing sums at the latest event time
// of each block (before that time's closing record), with the record the
// block's own walk starts from. Time g counts from the stratum's latest.
void CompetingWalk::checkpoint_blocks(int32_t times, int32_t block) {
  const int32_t area = work_.area_doubles;
  competing_.clear();
  competing_shift_ = PredictorShift{};
  int32_t g = times;
  for (int32_t i = count_ - 1; i >= 0; --i) {
    const double* rec = record(i);
    if (record_status(layout_, rec) > 0) {
      --g;
      // The earliest time of a block has the block's highest number, and the last block may be
      // short. With 10 times in blocks of 4, checkpoints are taken at g = 9, 7 and 3, for blocks
      // 2, 1 and 0.
      if (g % block == block - 1 || g == times - 1) {
        double* slot = work_.checkpoints + static_cast<int64_t>(g / block) * (area + 2);
        keep_sums(competing_, competing_shift_.shift(), slot + 1, area);
        // The slot holds the record index, then the shift, then the sums; walk_fixed reads it back
        // in that order. A double holds an int32_t exactly.
        slot[0] = i;
      }
    }
    // Added only after the sums were kept: a competing event in the closing record is not earlier
    // than that time, and must count only for the later ones.
    if (absolute_code(layout_, rec) == kCompetingCode) add_competing(rec);
  }
}

// The competing parts of times first_time .. last_time (last_time the
// earliest), walking up from record `start`, the closing record of
// last_time, with the running sums as they stand before it.
void CompetingWalk::keep_block_parts(int32_t first_time, int32_t last_time, int32_t start) {
  const int32_t area = work_.area_doubles;
  int32_t g = last_time + 1;
  for (int32_t i = start; i >= 0; --i) {
    const double* rec = record(i);
    if (record_status(layout_, rec) > 0) {
      --g;
      keep_sums(competing_, competing_shift_.shift(), work_.parts + static_cast<int64_t>(g - first_time) * (area + 1),
                area);
      // Stops before the record is added, as no time of this block needs it; the next block starts
      // from its own checkpoint.
      if (g == first_time) return;
    }
    if (absolute_code(layout_, rec) == kCompetingCode) add_competing(rec);
  }
}

void CompetingWalk::walk_fixed(const StratumNode* stratum) {
  const int32_t times = stratum->group_count;
  if (times == 0) return;
  const int32_t area = work_.area_doubles;
  const int32_t block = std::min(times, work_.block_times);
  // Rounded up. A stratum has at most the largest count of event times that the work was sized
  // for, so its blocks fit the checkpoint room.
  const int32_t blocks = (times + block - 1) / block;
  risk_.hold_rows_in_place(true);
  competing_.hold_rows_in_place(true);
  if (blocks > 1) checkpoint_blocks(times, block);
  risk_.clear();
  risk_shift_ = PredictorShift{};
  event_weight_ = 0.0;
  // i, g and the ordinary sums run on across the blocks; only the competing sums are set back for
  // each block.
  int32_t i = 0, g = 0;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t first_time = b * block;
    const int32_t last_time = std::min(times, first_time + block) - 1;
    // With a single block there is no checkpoint, and the walk starts at the stratum's last
    // record, so competing events before the earliest event time are gathered on the way up.
    int32_t start = count_ - 1;
    if (blocks > 1) {
      const double* slot = work_.checkpoints + static_cast<int64_t>(b) * (area + 2);
      start = static_cast<int32_t>(slot[0]);
      competing_.clear();
      std::memcpy(competing_.s2, slot + 2, 8 * static_cast<size_t>(area));
      competing_shift_ = PredictorShift{};
      // With S0 zero no record has been added yet, so the shift is left fresh for the first one,
      // as in the ascending walk that made the checkpoint.
      if (*competing_.s0 > 0) competing_shift_.start_at(slot[1]);
    } else {
      competing_.clear();
      competing_shift_ = PredictorShift{};
    }
    // Must come before the descending loop, which reads these parts; the next block overwrites
    // them.
    keep_block_parts(first_time, last_time, start);
    for (; g <= last_time; ++i) {
      const double* rec = record(i);
      const double* z = rec + layout_.values;
      const double eta = linear_predictor(rec, z);
      const double w = weight(rec);
      if (double factor; risk_shift_.move(eta, &factor)) risk_.scale(factor);
      // The record joins the risk set before any closing, so the closing record counts in its own
      // time's sums. Records after the last closing record are never read here, being in no event
      // time's ordinary risk set.
      risk_.add_batched(z, w, eta - risk_shift_.shift());
      if (absolute_code(layout_, rec) == kEventCode) {
        add_event_terms(targets_, z, p_, w, eta);
        event_weight_ += w;
      }
      if (record_status(layout_, rec) <= 0) continue;
      const double* part = work_.parts + static_cast<int64_t>(g - first_time) * (area + 1);
      close_time(stratum, g, rec[layout_.exit_time], record_censoring_weight(layout_, rec), part);
      ++g;
    }
  }
}

void CompetingWalk::close_time(const StratumNode* stratum, int32_t group, double t, double g, const double* part) {
  const int32_t area = work_.area_doubles;
  risk_.settle();
  const double* part_sums = part + 1;
  const double part_s0 = part_sums[area - 1];
  double shift = risk_shift_.shift();
  // Without earlier competing events, or with G(t) zero, S' is S alone and the shift kept with the
  // part is not used.
  if (part_s0 > 0 && g > 0) {
    // Both parts relative to the larger of the two shifts.
    shift = std::max(shift, part[0]);
    // Taking the larger shift keeps both exponents at or below zero, so neither exponential can
    // overflow. With shifts 0 and 2 and g = 0.5, the joint shift is 2, the ordinary sums are
    // multiplied by exp(-2), about 0.135, and the competing part by 0.5.
    const double risk_factor = trap_exp(risk_shift_.shift() - shift);
    const double part_factor = g * trap_exp(part[0] - shift);
    for (int32_t k = 0; k < area; ++k) joined_.s2[k] = risk_factor * risk_.s2[k] + part_factor * part_sums[k];
  } else {
    std::memcpy(joined_.s2, risk_.s2, 8 * static_cast<size_t>(area));
  }
  close_joined(stratum, group, t, g, shift);
}

// Expects S' settled in joined_ and relative to `shift`. The event weight goes back to zero at the
// end, so that the next time counts only its own events.
void CompetingWalk::close_joined(const StratumNode* stratum, int32_t group, double t, double g, double shift) {
  if (times_ != nullptr) times_->close_time(stratum, group, t, event_weight_, g, joined_, shift);
  close_breslow_group(joined_, event_weight_, shift, fit_->host_sweep_work, targets_);
  event_weight_ = 0.0;
}

// The record's design row at time t: its own, or computed by the
// programming statements for t; null when a value of it is missing.
const double* CompetingWalk::row_at(const double* rec, double t) {
  // A computed row lies in work_.row and lasts only until the next call.
  const double* row = rec + layout_.values;
  if (layout_.stored_values) {
    compute_row_at_time(ledger_, settings_, design_, data_, row, t, work_.values, work_.row);
    row = work_.row;
  }
  return any_missing(row, p_) ? nullptr : row;
}

void CompetingWalk::walk_per_time(const StratumNode* stratum) {
  StratumReader reader{};
  begin_stratum_records(&reader, data_, bayes_run_, stratum, layout_);
  // Computed rows share one buffer that the next record overwrites, so rows may be held in place
  // only when they are the records' own and stand in memory.
  const bool in_place = reader.first_in_block != nullptr && !layout_.stored_values;
  risk_.hold_rows_in_place(in_place);
  const bool entry_times = layout_.entry_time >= 0;
  const int32_t n = stratum->record_count;
  begin_tied_groups(data_, bayes_run_, stratum);
  int32_t previous = 0;
  for (int32_t group = 0; group < stratum->group_count; ++group) {
    const TiedGroupEntry entry = next_tied_group(data_, bayes_run_);
    const double t = entry.time;
    // A count of records, not an index: records 0 to closing - 1 have times not below t, and those
    // from closing on are earlier.
    const int32_t closing = std::clamp(entry.record_number, 0, n);
    rewind_stratum_records(&reader, stratum, n);
    risk_.clear();
    risk_shift_ = PredictorShift{};
    event_weight_ = 0.0;
    double g = 0.0;
    for (int32_t i = 0; i < closing; ++i) {
      const double* rec = next_stratum_record(&reader);
      // Read ahead of the entry-time and missing-value tests, so G(t) is known even when the
      // closing record itself is left out.
      if (i == closing - 1) g = record_censoring_weight(layout_, rec);
      // An entry time equal to t does not count as at risk: a record entering at 5 is left out at
      // t = 5.
      if (entry_times && !(rec[layout_.entry_time] < t)) continue;
      const double* z = row_at(rec, t);
      if (z == nullptr) continue;
      const double eta = linear_predictor(rec, z);
      const double w = weight(rec);
      if (double factor; risk_shift_.move(eta, &factor)) risk_.scale(factor);
      risk_.add_batched(z, w, eta - risk_shift_.shift());
      // Records before `previous` belong to later event times and had their events counted there.
      // With previous = 3 and closing = 5, only records 3 and 4 can add events at t.
      if (i >= previous && absolute_code(layout_, rec) == kEventCode) {
        add_event_terms(targets_, z, p_, w, eta);
        event_weight_ += w;
      }
    }
    previous = closing;
    // Missing rows can leave a time without event weight. It then adds nothing, and the listener
    // is not told of it, so group numbers may have gaps on this path.
    if (event_weight_ == 0.0) continue;
    // Goes on with the same reader, which the first loop left exactly at record `closing`; that
    // loop must therefore read each record, even those it skips.
    for (int32_t i = closing; i < n; ++i) {
      const double* rec = next_stratum_record(&reader);
      if (absolute_code(layout_, rec) != kCompetingCode) continue;
      const double* z = row_at(rec, t);
      if (z == nullptr) continue;
      const double eta = linear_predictor(rec, z);
      if (double factor; risk_shift_.move(eta, &factor)) risk_.scale(factor);
      // As t is fixed here, G(t) / G(T_j) goes straight into the weight and one sum under one
      // shift is enough. A weight of 2 with g = 0.6 and G_j = 0.8 counts as 1.5.
      risk_.add_batched(z, weight(rec) * g / record_censoring_weight(layout_, rec), eta - risk_shift_.shift());
    }
    risk_.settle();
    std::memcpy(joined_.s2, risk_.s2, 8 * static_cast<size_t>(work_.area_doubles));
    close_joined(stratum, group, t, g, risk_shift_.shift());
  }
}

void CompetingWalk::run() {
  const MaskedBlasCall watch;
  // Must stay the same test as in allocate_competing_risks_work, which makes no room for parts or
  // checkpoints on the per-time path.
  const bool per_time = layout_.stored_values || layout_.entry_time >= 0;
  if (layout_.stored_values) check_host_call(prepare_observation_program(settings_, design_, data_));
  for (StratumNode* stratum = data_->strata_list; stratum != nullptr; stratum = stratum->next()) {
    // Excluded strata were passed over when the work was sized, so walking one could overrun the
    // parts.
    if (stratum->excluded || stratum->record_count == 0) continue;
    if (per_time) {
      walk_per_time(stratum);
      continue;
    }
    // The reader serves only to give the first record's address and the record size; walk_fixed
    // goes both up and down the records and so needs them by index.
    StratumReader reader{};
    begin_stratum_records(&reader, data_, bayes_run_, stratum, layout_);
    // allocate_competing_risks_work made sure the records stand in memory.
    assert(reader.first_in_block != nullptr);
    first_ = reader.first_in_block;
    stride_ = reader.record_bytes;
    count_ = stratum->record_count;
    walk_fixed(stratum);
  }
}

}  // namespace

void walk_competing_risks(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, const double* point, const LikelihoodTargets& targets,
                          CompetingEventTimes* times) {
  CompetingWalk walk(ledger, settings, design, data, fit, bayes_run, point, targets, times);
  walk.run();
}

// The work, sized for the BY group's strata, once the check that the
// records a walk over fixed times reads stand in memory has passed.
int32_t allocate_competing_risks_work(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                      PreparedData* data, FitState* fit) {
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  const bool per_time = layout.stored_values || layout.entry_time >= 0;
  if (!per_time && !data->block_in_memory) {
    host_write_message(kCatalogueProcedure, kMessageCompetingRecordsNotInMemory);
    raise_completion_code(ledger, kCodeGroupMemory);
    return kCodeGroupMemory;
  }
  const int32_t p = data->param_count;
  // Held as a double, so that the products of sizes below do not overflow 32 bits.
  const double area = packed_triangle_count(p) + p + 1.0;
  int32_t largest = 1;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next())
    if (!s->excluded) largest = std::max(largest, s->group_count);
  // All of a stratum's parts at once when they fit the budget; else blocks
  // of at least the square root of its event times.
  const double fitting = std::floor(kPartsBudgetBytes / (8 * (area + 1)));
  // With p = 10 a set of sums is 66 doubles and a part 536 bytes, so 62601 parts fit; 100000 event
  // times then make 2 blocks. With p = 1000 only 8 parts fit, and for 10000 event times the square
  // root gives 100 blocks of 100, which holds parts and checkpoints alike to about the root of the
  // count.
  const int32_t block = static_cast<int32_t>(
      std::min<double>(largest, std::max(fitting, std::ceil(std::sqrt(static_cast<double>(largest))))));
  const int32_t blocks = (largest + block - 1) / block;
  GroupArrays arrays(ledger);
  const char* name = "the competing-risks likelihood";
  auto* work = arrays.make<CompetingRisksWork>(1, name);
  if (work == nullptr) return kCodeGroupMemory;
  work->area_doubles = static_cast<int32_t>(area);
  work->block_times = block;
  work->block_count = blocks;
  work->competing = arrays.make<double>(area, name);
  if (!per_time) {
    work->parts = arrays.make<double>(static_cast<double>(block) * (area + 1), name);
    if (blocks > 1) work->checkpoints = arrays.make<double>(static_cast<double>(blocks) * (area + 2), name);
  }
  work->row = arrays.make<double>(p + 1.0, name);
  work->values = arrays.make<double>(design->model_design->continuous_count + 1.0, name);
  // One check covers the arrays above. The fit gets the work only once all of it was had, so a
  // failure leaves its pointer as it was.
  if (arrays.failed()) return kCodeGroupMemory;
  fit->competing_work = work;
  return 0;
}

namespace {

// Fits the walk to the signature fill_likelihood_block calls. The row source and the weighting go
// unused, because the walk reads the records and their weights itself, and no listener is told.
void add_competing_risks_likelihood(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                    FitState* fit, BayesRun* bayes_run, RecordRows&, const double* point,
                                    RecordWeighting, const LikelihoodTargets& targets) {
  walk_competing_risks(ledger, settings, design, data, fit, bayes_run, point, targets, nullptr);
}

}  // namespace

// The Newton evaluator: the derivative block with the singularity scales
// of 1000 (|I_jj| + the S2/S0 part of I_jj).
void compute_competing_risks_loglik(ProcedureState* state, double* coefficients) {
  const RiskSetRecord layout = risk_set_record_layout(&state->settings, &state->design, &state->data);
  RecordRows rows(layout, state->data.param_count);
  fill_likelihood_block(&state->ledger, &state->settings, &state->design, &state->data, &state->fit, &state->bayes_run,
                        rows, coefficients, &add_competing_risks_likelihood, state->fit.derivative_block,
                        &state->fit.log_likelihood, kSingularityScaleFactor);
}
