#include "assess/assess_sample.h"

#include <algorithm>
#include <cmath>

#include "assess/assess_messages.h"
#include "dataprep/stratum_reader.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/procedure_state.h"
#include "host/fp_exception_report.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"
#include "trap_exp_pow.h"

namespace {

// The floor of S0 and the inverse that stands for it, so that a risk set
// whose weights all underflow still gives finite means.
constexpr double kSmallestRiskSum = 1.491668147e-154;
constexpr double kLargestInverseRiskSum = 6.703903961555868e153;
// A linear predictor at or above half the logarithm of the largest double
// counts as that bound, so that sums of risk weights cannot overflow.
constexpr double kLargestPredictor = 354.891356446692;
constexpr double kLargestRiskScore = 1.3407807929942596e154;

bool is_event(int32_t status) { return status == kRecordTiedEvent || status == kRecordClosingEvent; }

class SampleLoader {
 public:
  SampleLoader(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, bool with_information, AssessSample* sample)
      : ledger_(ledger), data_(data), fit_(fit), bayes_run_(bayes_run), with_information_(with_information), s_(*sample), layout_(risk_set_record_layout(settings, design, data)) {}
  bool run();

 private:
  bool allocate();
  void read_stratum(const StratumNode* node, int32_t index);
  void add_record(const double* record, int32_t index);
  void close_group(int32_t g);
  bool order_events();

  StepLedger* ledger_;
  PreparedData* data_;
  FitState* fit_;
  BayesRun* bayes_run_;
  bool with_information_;
  AssessSample& s_;
  RiskSetRecord layout_;
  double* sums_ = nullptr;  // S0, S1 (p), S2 (packed, with the information)
  int32_t next_record_ = 0, next_group_ = 0;
};

bool SampleLoader::allocate() {
  s_.p = data_->param_count;
  double records = 0, groups = 0;
  for (const StratumNode* node = data_->strata_list; node != nullptr; node = node->next()) {
    if (node->excluded) continue;
    ++s_.stratum_count;
    records += node->record_count;
    groups += node->group_count;
  }
  const int32_t p = s_.p;
  const double strata = s_.stratum_count;
  const double triangle = with_information_ ? static_cast<double>(packed_triangle_count(p)) : 0.0;
  sums_ = assess_doubles(ledger_, 1.0 + p + triangle);
  s_.z = assess_doubles(ledger_, records * p);
  s_.risk = assess_doubles(ledger_, records);
  s_.freq = assess_doubles(ledger_, records);
  s_.stratum = assess_array<int32_t>(ledger_, records);
  s_.event = assess_array<uint8_t>(ledger_, records);
  s_.group_time = assess_doubles(ledger_, groups);
  s_.group_end = assess_array<int32_t>(ledger_, groups);
  s_.inverse_s0 = assess_doubles(ledger_, groups);
  s_.mean = assess_doubles(ledger_, groups * p);
  s_.information = with_information_ ? assess_doubles(ledger_, groups * triangle) : nullptr;
  s_.event_weight = assess_doubles(ledger_, groups);
  s_.centring = assess_doubles(ledger_, strata * p);
  s_.first_group = assess_array<int32_t>(ledger_, strata + 1);
  s_.first_record = assess_array<int32_t>(ledger_, strata + 1);
  return sums_ != nullptr && s_.z != nullptr && s_.risk != nullptr && s_.freq != nullptr && s_.stratum != nullptr && s_.event != nullptr &&
         s_.group_time != nullptr && s_.group_end != nullptr && s_.inverse_s0 != nullptr && s_.mean != nullptr &&
         (s_.information != nullptr || !with_information_) && s_.event_weight != nullptr && s_.centring != nullptr &&
         s_.first_group != nullptr && s_.first_record != nullptr;
}

// Keeps the record and adds it to the running sums of its stratum.
void SampleLoader::add_record(const double* record, int32_t index) {
  const int32_t p = s_.p;
  const int32_t k = next_record_++;
  double* z = s_.z + static_cast<int64_t>(k) * p;
  const double* values = record + layout_.values;
  // Columns the fit did not estimate (aliased, or left out by selection)
  // take no part in either check; they are read as 0 here, and the stored
  // records stay as they are for the later passes of the group.
  for (int32_t j = 0; j < p; ++j) z[j] = fit_->sweep_status[j] == '1' ? values[j] : 0.0;
  const double eta = record_offset_value(layout_, record) + dot_product(z, fit_->beta, p);
  const double r = eta >= kLargestPredictor ? kLargestRiskScore : trap_exp(eta);
  const double f = record_freq(layout_, record);
  const double fw = f * record_weight(layout_, record);
  const double w = fw * r;
  s_.freq[k] = f;
  s_.risk[k] = w;
  s_.stratum[k] = index;
  s_.event[k] = is_event(record_status(layout_, record)) ? 1 : 0;
  sums_[0] += w;
  {
    // One watch over the record's updates of S1 and S2, in place of one
    // for each of their rows.
    const MaskedBlasCall watch;
    add_scaled_unwatched(sums_ + 1, z, p, w);
    if (with_information_) add_rank1_unwatched(z, p, w, sums_ + 1 + p);
  }
  if (s_.event[k] != 0) {
    s_.event_weight[next_group_] += fw;
    ++s_.event_count;
    s_.multiplier_count += f > 0 ? static_cast<int64_t>(f) : 0;
  }
}

// The summary of group g from the sums over its risk set.
void SampleLoader::close_group(int32_t g) {
  const int32_t p = s_.p;
  const double inverse = sums_[0] < kSmallestRiskSum ? kLargestInverseRiskSum : 1.0 / sums_[0];
  s_.inverse_s0[g] = inverse;
  double* mean = s_.mean + static_cast<int64_t>(g) * p;
  scale_vector(mean, sums_ + 1, p, inverse);
  if (!with_information_) return;
  const int64_t triangle = packed_triangle_count(p);
  double* a = s_.information + g * triangle;
  const double* s2 = sums_ + 1 + p;
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j) a[packed_index(i, j)] = s2[packed_index(i, j)] * inverse - mean[i] * mean[j];
}

void SampleLoader::read_stratum(const StratumNode* node, int32_t index) {
  const int32_t p = s_.p;
  std::copy(node->design_means, node->design_means + p, s_.centring + static_cast<int64_t>(index) * p);
  s_.first_group[index] = next_group_;
  s_.first_record[index] = next_record_;
  std::fill(sums_, sums_ + 1 + p + (with_information_ ? packed_triangle_count(p) : 0), 0.0);
  StratumReader reader{};
  begin_stratum_records(&reader, data_, bayes_run_, node, layout_);
  begin_tied_groups(data_, bayes_run_, node);
  const int32_t first = next_record_;
  for (int32_t g = 0; g < node->group_count; ++g) {
    const TiedGroupEntry entry = next_tied_group(data_, bayes_run_);
    s_.group_time[next_group_] = entry.time;
    while (next_record_ - first < entry.record_number) {
      const double* record = next_stratum_record(&reader);
      if (record == nullptr) break;
      add_record(record, index);
    }
    s_.group_end[next_group_] = next_record_;
    close_group(next_group_++);
  }
  // The records below the smallest event time are censored: they give
  // covariate values to the grids and belong to no risk set.
  while (const double* record = next_stratum_record(&reader)) {
    if (is_event(record_status(layout_, record))) continue;
    add_record(record, index);
  }
}

// The event records in multiplier order, and where each one's multipliers
// start in the normal block.
bool SampleLoader::order_events() {
  const double n = s_.event_count;
  s_.event_record = assess_array<int32_t>(ledger_, n);
  s_.event_group = assess_array<int32_t>(ledger_, n);
  s_.first_multiplier = assess_array<int64_t>(ledger_, n);
  s_.multiplier_run = assess_array<int32_t>(ledger_, n);
  s_.residual = assess_doubles(ledger_, n * s_.p);
  if (s_.event_record == nullptr || s_.event_group == nullptr || s_.first_multiplier == nullptr ||
      s_.multiplier_run == nullptr || s_.residual == nullptr)
    return false;
  const int64_t p = s_.p;
  int32_t e = 0;
  int64_t next = 0;
  for (int32_t s = 0; s < s_.stratum_count; ++s)
    for (int32_t g = s_.first_group[s + 1] - 1; g >= s_.first_group[s]; --g) {
      const int32_t begin = g > s_.first_group[s] ? s_.group_end[g - 1] : s_.first_record[s];
      // Within a tied group too the order is the reverse of the file's.
      for (int32_t k = s_.group_end[g] - 1; k >= begin; --k) {
        if (s_.event[k] == 0) continue;
        const double f = s_.freq[k];
        s_.event_record[e] = k;
        s_.event_group[e] = g;
        s_.first_multiplier[e] = next;
        s_.multiplier_run[e] = f > 0 ? static_cast<int32_t>(f) : 0;
        next += s_.multiplier_run[e];
        for (int64_t c = 0; c < p; ++c) s_.residual[e * p + c] = s_.z[k * p + c] - s_.mean[g * p + c];
        ++e;
      }
    }
  return true;
}

bool SampleLoader::run() {
  if (!allocate()) return false;
  int32_t index = 0;
  for (const StratumNode* node = data_->strata_list; node != nullptr; node = node->next()) {
    if (node->excluded) continue;
    read_stratum(node, index++);
  }
  s_.first_group[index] = next_group_;
  s_.first_record[index] = next_record_;
  s_.record_count = next_record_;
  s_.group_count = next_group_;
  return order_events();
}

}  // namespace

double* assess_doubles(StepLedger* ledger, double count) {
  // A block beyond what one allocation can give is refused like any other.
  if (count * 8 > 2147483647.0) {
    assess_memory_refused(ledger);
    return nullptr;
  }
  const int32_t size = step_allocation_size(count < 1 ? 1 : count, 8);
  // The pool's blocks come zero-filled; its large ones have their pages
  // mapped by the runtime's threads meanwhile, which a fill here would
  // fault in on this thread instead.
  auto* block = static_cast<double*>(pool_alloc(ledger->group_pool, size, kPoolTested));
  if (block != nullptr) return block;
  assess_memory_refused(ledger);
  return nullptr;
}

bool assess_memory_refused(StepLedger* ledger) {
  host_write_message(kCatalogueProcedure, kMessageAssessNoMemory);
  raise_completion_code(ledger, kCodeGroupMemory);
  return false;
}

bool load_assess_sample(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run, bool with_information, AssessSample* sample) {
  *sample = AssessSample{};
  SampleLoader loader(ledger, settings, design, data, fit, bayes_run, with_information, sample);
  return loader.run();
}
