// The risk-set rows, with S0 = sum r and S1 = sum r x over the risk set of
// each event time, r = F W exp(OFFSET + x'beta) (capped).
//
// Plain and paired layouts: a stratum's records come in descending time, so
// the sums over the records read so far are at each tied-group entry the
// sums over the risk set of its time; they are never reset within the
// stratum. Records after the last entry (censored below the smallest event
// time) are not read. The plain layout only adds, and keeps running sums of
// the unshifted terms. The paired layout has entry records (status -9),
// each taking its subject's terms away again below its entry time: running
// sums would then keep, of a subject far riskier than those still at risk,
// a rounding error larger than the sums themselves, so its records go into
// sums held by level of the linear predictor (likelihood/leveled_risk_sums.h), from
// which an entry record takes away exactly what its exit record added.
//
// Timed, raw-value and expanded layouts: each event time's risk set is
// summed on its own, as the per-event walk hands it out
// (dataprep/per_event_risk_sets.h); the events of a time are its candidates
// whose status is an event.
#include "fit/risk_set_blocks.h"

#include <algorithm>
#include <cassert>

#include "dataprep/per_event_risk_sets.h"
#include "dataprep/stratum_reader.h"
#include "likelihood/leveled_risk_sums.h"
#include "fit/risk_set_block_rows.h"
#include "likelihood/risk_set_sums.h"
#include "likelihood/risk_sum_warnings.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/fp_exception_report.h"
#include "numeric/vector_kernels.h"

namespace {

void fill(double* x, int32_t n, double value) { std::fill(x, x + n, value); }

bool event_status(int32_t status) { return status == kRecordTiedEvent || status == kRecordClosingEvent; }

// One record's terms: its row x, FREQ f, f times WEIGHT, and linear
// predictor, capped where capped_risk_score caps its exponential.
struct RecordTerms {
  const double* x;
  double f;
  double fw;
  double eta;
};

RecordTerms record_terms(const RiskSetRecord& layout, const double* record, const double* beta, int32_t p) {
  const double* x = record + layout.values;
  const double f = record_freq(layout, record);
  const double eta = record_offset_value(layout, record) + dot_product(x, beta, p);
  return {x, f, f * record_weight(layout, record), std::min(eta, kRiskScoreCapPredictor)};
}

// Adds an event of the row's time to the row's event terms.
void add_event_terms(const RecordTerms& t, int32_t p, bool efron, double* row) {
  row[kBlockRowEventWeight] += t.fw;
  if (!efron) return;
  const double r = t.fw * capped_risk_score(t.eta);
  row[efron_tied_count_index(p)] += t.f;
  row[efron_tied_risk_sum_index(p)] += r;
  fp_safe_axpy(row + efron_tied_risk_row_index(p), t.x, p, r);
}

// Adds one record to the running sums (s1 then s0 in `sums`) and, when it is
// an event of the row's time, to the row's event terms.
void add_record(const RiskSetRecord& layout, const double* record, const double* beta, int32_t p, bool efron,
                bool event, double* sums, double* row) {
  const RecordTerms t = record_terms(layout, record, beta, p);
  const double r = t.fw * capped_risk_score(t.eta);
  const double signed_r = record_status(layout, record) == kRecordEntry ? -r : r;
  sums[p] += signed_r;
  fp_safe_axpy(sums, t.x, p, signed_r);
  if (event) add_event_terms(t, p, efron, row);
}

// The row's risk-set columns from S1 and S0 held relative to exp(shift)
// (shift 0: the unshifted sums themselves).
void finish_row(const double* s1, double s0, double shift, int32_t p, bool efron, double* row) {
  const double scale = shift == 0.0 ? 1.0 : trap_exp(shift);
  if (efron) {
    row[kBlockRowRiskSum] = s0 * scale;
    scale_vector(row + kBlockRowRiskRow, s1, p, scale);
    return;
  }
  const double inverse = 1.0 / std::max(s0 * scale, kRiskSumFloor);
  row[kBlockRowRiskSum] = inverse;
  scale_vector(row + kBlockRowRiskRow, s1, p, inverse * scale);
}

// A row's time and zero event terms.
void start_row(double time, int32_t p, bool efron, double* row) {
  row[kBlockRowTime] = time;
  row[kBlockRowEventWeight] = 0.0;
  if (efron) fill(row + efron_tied_count_index(p), p + 2, 0.0);
}

// The rows of every stratum with rows, from the per-event walk.
void write_per_event_blocks(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                            FitState* fit, BayesRun* bayes_run, RiskSetBlockFile* file) {
  const int32_t p = data->param_count;
  const bool efron = settings->ties == kTiesEfron;
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  double* sums = fit->host_sweep_work;  // S1, then S0
  PerEventRiskSets walk(ledger, settings, design, data, bayes_run);
  int32_t blocks = 0;
  while (walk.next_stratum()) {
    const StratumNode* stratum = walk.stratum();
    if (!stratum_has_blocks(stratum)) continue;
    BlockRowWriter rows(file, blocks, stratum->group_count);
    while (walk.next_event_time()) {
      double* row = rows.previous_row();
      start_row(walk.event_time(), p, efron, row);
      fill(sums, p + 1, 0.0);
      bool candidate = false;
      while (const double* record = walk.next_member(&candidate)) {
        const bool event = candidate && event_status(record_status(layout, record));
        add_record(layout, record, fit->beta, p, efron, event, sums, row);
      }
      finish_row(sums, sums[p], 0.0, p, efron, row);
    }
    rows.finish();
    blocks += stratum_block_count(file, stratum);
  }
}

}  // namespace

BlockRowWriter::BlockRowWriter(RiskSetBlockFile* file, int32_t blocks_before, int32_t row_count)
    : file_(file), first_page_(blocks_before + 1) {
  const int32_t r = file->rows_per_block;
  const int32_t blocks = (row_count + r - 1) / r;
  file->stratum_blocks = blocks;
  file->last_block_rows = blocks > 0 ? row_count - (blocks - 1) * r : 0;
  if (blocks == 0) return;
  // Pages are made in ascending order before any is written.
  for (int64_t page = first_page_; page < first_page_ + blocks - 1; ++page) {
    void* address = nullptr;
    check_block_page_status(host_paged_file_fetch(file->block_file, page, kPageForWrite, &address), "made");
    check_block_page_status(host_paged_file_release(file->block_file, page), "made");
  }
  hold(first_page_ + blocks - 1);
  next_row_ = file->last_block_rows - 1;
}

void BlockRowWriter::finish() {
  if (page_ == 0) return;
  const int64_t page = page_;
  page_ = 0;
  check_block_page_status(host_paged_file_drop(file_->block_file, page), "written");
}

void BlockRowWriter::hold(int64_t page) {
  void* address = nullptr;
  check_block_page_status(host_paged_file_fetch(file_->block_file, page, kPageForWrite, &address), "made");
  page_ = page;
  address_ = static_cast<char*>(address);
}

double* BlockRowWriter::previous_row() {
  assert(page_ != 0);
  if (next_row_ < 0) {
    assert(page_ > first_page_);
    const int64_t previous = page_ - 1;
    finish();
    hold(previous);
    next_row_ = file_->rows_per_block - 1;
  }
  return reinterpret_cast<double*>(address_ + static_cast<int64_t>(next_row_--) * file_->row_bytes);
}

namespace {

// The sums of a stratum of the paired layout: held by level, and added up
// into `total` (S1 and S0; its room for S2 unused) at each row's time.
struct PairedRiskSums {
  PairedRiskSums(StepLedger* ledger, int32_t p) : levels(ledger, p, 1, 1), total(total_area(ledger, p), p, 1) {}
  PairedRiskSums(const PairedRiskSums&) = delete;
  PairedRiskSums& operator=(const PairedRiskSums&) = delete;

  // Gives the levels' and the total's memory back to the step pool.
  void release(StepLedger* ledger) {
    levels.release();
    pool_free(ledger->step_pool, total.s2);
  }

  static double* total_area(StepLedger* ledger, int32_t p) {
    const int32_t bytes = step_allocation_size(static_cast<double>(RiskSumArea::doubles(p)), sizeof(double));
    auto* area = static_cast<double*>(pool_alloc(ledger->step_pool, bytes, kPoolTested));
    if (area == nullptr) end_step_without_memory("the risk-set sums of the post-fit rows");
    return area;
  }

  LeveledRiskSums levels;
  RiskSumArea total;
};

// The rows of one stratum of the plain layout (`paired` null) or of the
// paired layout, its blocks numbered after the `blocks_before` blocks of
// the strata before it. Sets `stratum_blocks` and `last_block_rows`.
void write_risk_set_block(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                          BayesRun* bayes_run, const StratumNode* stratum, RiskSetBlockFile* file,
                          int32_t blocks_before, PairedRiskSums* paired) {
  const int32_t p = data->param_count;
  const bool efron = settings->ties == kTiesEfron;
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  StratumReader reader{};
  begin_stratum_records(&reader, data, bayes_run, stratum, layout);
  begin_tied_groups(data, bayes_run, stratum);
  double* sums = fit->host_sweep_work;  // S1, then S0
  fill(sums, p + 1, 0.0);
  if (paired != nullptr) paired->levels.clear();

  BlockRowWriter rows(file, blocks_before, stratum->group_count);
  int32_t records_read = 0;
  for (int32_t g = 0; g < stratum->group_count; ++g) {
    const TiedGroupEntry entry = next_tied_group(data, bayes_run);
    double* row = rows.previous_row();
    start_row(entry.time, p, efron, row);
    for (; records_read < entry.record_number; ++records_read) {
      const double* record = next_stratum_record(&reader);
      assert(record != nullptr);
      const bool event = event_status(record_status(layout, record));
      if (paired == nullptr) {
        add_record(layout, record, fit->beta, p, efron, event, sums, row);
        continue;
      }
      const RecordTerms t = record_terms(layout, record, fit->beta, p);
      paired->levels.add(t.x, t.fw, t.eta, record_status(layout, record) == kRecordEntry);
      if (event) add_event_terms(t, p, efron, row);
    }
    if (paired == nullptr) {
      finish_row(sums, sums[p], 0.0, p, efron, row);
      continue;
    }
    paired->levels.combine(0, paired->total);
    finish_row(paired->total.s1, *paired->total.s0, paired->levels.shift(), p, efron, row);
  }
  rows.finish();
}

// The rows of every stratum with rows.
void write_strata_blocks(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                         BayesRun* bayes_run, RiskSetBlockFile* file, PairedRiskSums* paired) {
  int32_t blocks = 0;
  for (const StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (!stratum_has_blocks(stratum)) continue;
    write_risk_set_block(settings, design, data, fit, bayes_run, stratum, file, blocks, paired);
    blocks += stratum_block_count(file, stratum);
  }
}

}  // namespace

void write_risk_set_blocks(ProcedureState* state, RiskSetBlockFile* file) {
  check_block_page_status(host_paged_file_request_27(file->block_file, 0, 0, 0), "prepared");
  if (risk_set_record_layout(&state->settings, &state->design, &state->data).kind != kLayoutPlain) {
    write_per_event_blocks(&state->ledger, &state->settings, &state->design, &state->data, &state->fit,
                           &state->bayes_run, file);
    return;
  }
  if (state->data.paired_records == 0) {
    write_strata_blocks(&state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, file, nullptr);
    return;
  }
  // The level sums add with the unwatched kernels: an overflow in them is
  // reported through this watch.
  const MaskedBlasCall watch;
  PairedRiskSums paired(&state->ledger, state->data.param_count);
  write_strata_blocks(&state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, file, &paired);
  paired.release(&state->ledger);
  warn_of_risk_sum_precision(&state->ledger, &state->fit, false, paired.levels.merged());
}
