// The summary of the events and censored values of a BY group: one row per
// stratum with a Total row, or (BRIEFSUMMARY) one row per distinct pattern
// of (total, events) over the strata with the number of strata that share
// it.
#include <cstddef>
#include <cstring>

#include "dataprep/risk_set_records.h"
#include "dataprep/strata_keys.h"
#include "design/levels/balanced_tree.h"
#include "frontend/summaries/data_summary_parts.h"
#include "frontend/summaries/summary_instances.h"
#include "frontend/statements/summary_table_definitions.h"
#include "host/host_entries.h"
#include "host/method_arguments.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "missing_values.h"

namespace {

// A percentage over a total this small or smaller is not computed.
constexpr double kSmallestTotal = 1.491668147e-154;
// "ndec" of the instance: counts keep their fractions with NOTRUNCATE.
constexpr int32_t kFractionalCounts = 98;
// The pool of the pattern tree, made for one call.
constexpr int64_t kPatternPoolBlock = 1024;
// Control characters of the per-stratum rows.
constexpr char kStratumRow = ' ';
constexpr char kTotalRow = '-';

// One distinct (total, events) pattern of the strata.
struct PatternEntry {
  TreeNode links;
  double total;
  double events;
  int32_t strata;
};
constexpr int32_t kPatternKeyOffset = static_cast<int32_t>(offsetof(PatternEntry, total));
constexpr int32_t kPatternKeyLength = 2 * sizeof(double);

// Orders patterns by total, then by events (finite counts).
int32_t compare_time_pairs(const void* a, const TreeNode* b, int32_t, int32_t offset) {
  const auto* x = reinterpret_cast<const double*>(static_cast<const char*>(a) + offset);
  const auto* y = reinterpret_cast<const double*>(reinterpret_cast<const char*>(b) + offset);
  for (int k = 0; k < 2; ++k) {
    if (x[k] - y[k] > 0) return 1;
    if (x[k] - y[k] < 0) return -1;
  }
  return 0;
}

void ensure_defined(StepSettings* settings, OutputSetup* output) {
  // The set-up leaves the table out when programs read the time.
  if (output->event_summary_table == nullptr) define_event_summary_table(settings, output);
}

void open_summary(StepSettings* settings, OutputSetup* output, const char* template_name) {
  open_summary_instance(output, output->event_summary_table, template_name,
                        {{"ndec", integer_argument(0, settings->notruncate ? kFractionalCounts : 0)}});
}

// Censored count and percentage of a row whose total is in slot 1.
void set_percentage(double* row) {
  if (row[kSummaryTotal] > kSmallestTotal) {
    row[kSummaryPercent] = 100.0 * row[kSummaryCensored] / row[kSummaryTotal];
  } else {
    row[kSummaryCensored] = 0;
    row[kSummaryPercent] = make_missing_value(kMissingOrdinary);
  }
}

void set_control(OutputSetup* output, char control) {
  std::memcpy(output->table_row_buffer + kSummaryControl, &control, 1);
}

}  // namespace

void print_event_patterns(StepSettings* settings, PreparedData* data, OutputSetup* output) {
  ensure_defined(settings, output);
  HostPool* pool = create_pool_or_end_step(kPatternPoolBlock, kPoolKindStepFirst, "the event patterns");
  TreeNode* root = nullptr;
  PatternEntry* spare = nullptr;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    if (spare == nullptr) spare = static_cast<PatternEntry*>(pool_alloc(pool, sizeof(PatternEntry), kPoolZeroed));
    if (spare == nullptr) end_step_without_memory("the event patterns");
    spare->total = s->freq_sum;
    spare->events = s->event_freq;
    TreeNode* found = ztrebld(&root, &spare->links, kPatternKeyLength, kPatternKeyOffset, &compare_time_pairs);
    // Only an inconsistent comparison answers null; the one here is not.
    if (found == nullptr) host_end_step(kCodeSetupFailure, 0);
    auto* entry = reinterpret_cast<PatternEntry*>(found);
    ++entry->strata;
    if (found == &spare->links) spare = nullptr;
  }
  open_summary(settings, output, "Quor.Tolma.CensoredSummary");
  double* row = output->table_row_buffer;
  int32_t number = 0;
  for (TreeNode* node = ZTREORD(root); node != nullptr; node = ZTREORD(root)) {
    const auto* entry = reinterpret_cast<const PatternEntry*>(node);
    row[kSummaryNumber] = ++number;
    row[kSummaryTotal] = entry->total;
    row[kSummaryEvents] = entry->events;
    row[kSummaryCensored] = entry->total - entry->events;
    set_percentage(row);
    row[kSummaryCount] = entry->strata;
    emit_table_row(output->event_summary_table);
  }
  finish_summary_instance(output, output->event_summary_table);
  host_destroy_pool(pool);
}

void print_event_summary(StepSettings* settings, PreparedData* data, OutputSetup* output) {
  ensure_defined(settings, output);
  open_summary(settings, output,
               settings->competing_risks ? "Quor.Tolma.FailureSummary" : "Quor.Tolma.CensoredSummary");
  double* row = output->table_row_buffer;
  const int32_t key_width = settings->strata_key_width;
  double competing = 0;
  int32_t number = 0;
  for (StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    if (s->excluded) continue;
    row[kSummaryNumber] = ++number;
    if (key_width > 0) unpack_stratum_key(settings, s, output->strata_key_buffer, nullptr);
    row[kSummaryTotal] = s->freq_sum;
    row[kSummaryEvents] = s->event_freq;
    row[kSummaryCount] = s->missing_event_freq;
    row[kSummaryCensored] = s->freq_sum - s->missing_event_freq - s->event_freq;
    if (settings->competing_risks) {
      row[kSummaryCompeting] = s->competing_freq;
      row[kSummaryCensored] -= s->competing_freq;
      competing += s->competing_freq;
    }
    set_percentage(row);
    set_control(output, kStratumRow);
    emit_table_row(output->event_summary_table);
  }
  if (settings->strata_var_count > 0) {
    row[kSummaryNumber] = make_missing_value(kMissingLetterA);
    if (key_width > 0) std::memset(output->strata_key_buffer, ' ', static_cast<size_t>(key_width));
    row[kSummaryTotal] = data->freq_total;
    row[kSummaryEvents] = data->event_freq_total;
    row[kSummaryCount] = data->missing_event_freq_total;
    row[kSummaryCompeting] = competing;
    row[kSummaryCensored] = data->freq_total - data->event_freq_total - data->missing_event_freq_total - competing;
    // A group whose every FREQ is 0 has a total of 0: no percentage.
    set_percentage(row);
    set_control(output, kTotalRow);
    emit_table_row(output->event_summary_table);
  }
  finish_summary_instance(output, output->event_summary_table);
}
