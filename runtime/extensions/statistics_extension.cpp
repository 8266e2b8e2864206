/*
 * Collects a caller's statistics requests per instance and works them out only when a result is
 * asked for. Creating an instance picks the usable columns, begin starts a round, and the request
 * entries record what is wanted. The first result call runs summarise(), which reads the draws
 * through the output's reader and passes each column, with a prepared result record, to the
 * caller's chain-summary routine. The covariance uses the same cached draws but ignores the
 * requests. Results stay as they are until the next begin, so requests have to come before the
 * first result call of a round.
 */
#include "extensions/statistics_extension.h"

#include <algorithm>
#include <cstring>

#include "extensions/extension_faults.h"
#include "extensions/host_extensions.h"
#include "host/fault_injection.h"
#include "host/host.h"
#include "host/host_memory_guard.h"
#include "host/log.h"
#include "host/service_status.h"
#include "missing_values.h"

namespace rt {
namespace {

PosteriorStatistics& statistics() { return current_host().extensions().posterior_statistics(); }

double missing() { return make_missing_value(kMissingOrdinary); }

// Only such columns can be read as one double per row, which is how read_draws() copies them. The
// upper end of the offset is checked there, once the row size is known.
bool included(const SamplerColumn* column) {
  return (column->flags & kSamplerColumnExcluded) == 0 && column->type == kSamplerColumnNumeric &&
         column->width == static_cast<int32_t>(sizeof(double)) && column->row_offset >= 0;
}

// A status request is refused for an instance that is not live, and fails
// when the failure injection says so.
template <class Record>
HostStatus request_status(Record* record) {
  // Tested first, so a call on an unknown handle is never put to the failure injection.
  if (record == nullptr) return kStatusUnknownHandle;
  return extension_call_fails() ? kStatusInjectedFailure : kStatusOk;
}

}  // namespace

PosteriorStatistics::~PosteriorStatistics() {
  instances_.take_all();
  extensions_.take_all();
}

HostExtension* PosteriorStatistics::load() {
  auto record = std::make_unique<ExtensionRecord>();
  record->ops.release = memory_guarded_lambda([](StatisticsExtension* extension) {
    if (statistics().extensions_.take(extension) == nullptr)
      log_line(LogClass::kError, "release of statistics extension %p, which is not live",
               static_cast<void*>(extension));
  });
  record->ops.create = memory_guarded_lambda(
      [](StatisticsExtension* extension, const StatisticsCreateRequest* request, int64_t) -> SummaryInstance* {
        // As in the sampler extension, an unknown handle is turned away before the failure
        // injection is asked.
        if (statistics().extensions_.find(extension) == nullptr || extension_call_fails()) return nullptr;
        return statistics().create_instance(request);
      });
  return reinterpret_cast<HostExtension*>(extensions_.add(std::move(record)));
}

SummaryInstance* PosteriorStatistics::create_instance(const StatisticsCreateRequest* request) {
  if (request == nullptr || request->output == nullptr || request->summarize == nullptr) {
    log_line(LogClass::kError, "posterior statistics refused: no sampler output or no chain-summary routine");
    return nullptr;
  }
  // The table is built once, on the first successful check above, and shared by all instances. Its
  // entries capture nothing and find their record from the handle.
  static const SummaryOperations kOperations = [] {
    SummaryOperations ops{};
    ops.query = memory_guarded_lambda([](SummaryInstance* instance, int32_t code, int32_t* out, int64_t) -> HostStatus {
      InstanceRecord* r = statistics().instances_.find(instance);
      // The answer equals the number of autocorrelations that size_result() provides: the lag
      // count once diagnostics are asked for, otherwise 0.
      if (r == nullptr || out == nullptr || code != kStatisticsQueryLags) return kStatusInvalidArgument;
      *out = r->diagnostics_asked ? r->diagnostic_options.lag_count : 0;
      return kStatusOk;
    });
    ops.result = memory_guarded_lambda([](SummaryInstance* instance, int64_t k) -> const ParameterSummary* {
      InstanceRecord* r = statistics().instances_.find(instance);
      if (r == nullptr) return nullptr;
      // The first call works out all columns at once, before k is checked, so even an index out of
      // range sets off the computation.
      if (!r->summarised) summarise(*r);
      // k counts the included columns, not the output's. If the first of four columns is excluded,
      // k = 0 gives the second column and k = 3 gives null. After a failed read the results are
      // empty and every k gives null.
      if (k < 0 || k >= static_cast<int64_t>(r->results.size())) return nullptr;
      return &r->results[static_cast<size_t>(k)]->summary;
    });
    ops.destroy = memory_guarded_lambda([](SummaryInstance** instance) {
      if (instance == nullptr || *instance == nullptr) return;
      if (statistics().instances_.take(*instance) == nullptr)
        log_line(LogClass::kError, "destroy of statistics %p, which is not live", static_cast<void*>(*instance));
      *instance = nullptr;
    });
    ops.begin = memory_guarded_lambda([](SummaryInstance* instance) -> HostStatus {
      InstanceRecord* r = statistics().instances_.find(instance);
      if (const HostStatus status = request_status(r); status != kStatusOk) return status;
      // Starts a new round. Clearing the results ends the life of every summary pointer handed out
      // earlier. The draws and the covariance are kept, so rows the sampler stores after they were
      // read are not seen by this instance.
      r->summaries_asked = r->diagnostics_asked = false;
      r->request = ChainSummaryRequest{};
      r->results.clear();
      r->summarised = false;
      return kStatusOk;
    });
    ops.summaries = memory_guarded_lambda([](SummaryInstance* instance, const SummaryOptions* options) -> HostStatus {
      InstanceRecord* r = statistics().instances_.find(instance);
      // The options are judged before the handle, so bad options on an unknown handle give
      // kStatusInvalidArgument. An array may be null as long as its count is 0.
      if (options == nullptr || options->percentile_count < 0 || options->alpha_count < 0 ||
          (options->percentile_count > 0 && options->percentiles == nullptr) ||
          (options->alpha_count > 0 && options->alphas == nullptr))
        return kStatusInvalidArgument;
      if (const HostStatus status = request_status(r); status != kStatusOk) return status;
      // Both arrays are copied, because they are used only at the first result call, when the
      // caller's own may be gone.
      r->percentiles.assign(options->percentiles, options->percentiles + options->percentile_count);
      r->alphas.assign(options->alphas, options->alphas + options->alpha_count);
      // This assignment brings the caller's array pointers along, so the two lines that redirect
      // them to the copies must come after it.
      r->summary_options = *options;
      r->summary_options.percentiles = r->percentiles.data();
      r->summary_options.alphas = r->alphas.data();
      r->summaries_asked = true;
      return kStatusOk;
    });
    ops.diagnostics =
        memory_guarded_lambda([](SummaryInstance* instance, const DiagnosticOptions* options) -> HostStatus {
          InstanceRecord* r = statistics().instances_.find(instance);
          if (options == nullptr || options->lag_count < 0 || (options->lag_count > 0 && options->lags == nullptr))
            return kStatusInvalidArgument;
          if (const HostStatus status = request_status(r); status != kStatusOk) return status;
          r->lags.assign(options->lags, options->lags + options->lag_count);
          // As with the summary options, the whole struct is copied first and its array pointer
          // then turned to the instance's own lags.
          r->diagnostic_options = *options;
          r->diagnostic_options.lags = r->lags.data();
          r->diagnostics_asked = true;
          return kStatusOk;
        });
    ops.geweke = memory_guarded_lambda([](SummaryInstance* instance, int64_t) -> HostStatus {
      InstanceRecord* r = statistics().instances_.find(instance);
      if (const HostStatus status = request_status(r); status != kStatusOk) return status;
      // Only a flag is set; the chain-summary routine receives it with the rest of the request
      // when results are formed.
      r->request.geweke = 1;
      return kStatusOk;
    });
    ops.raftery = memory_guarded_lambda([](SummaryInstance* instance, int64_t) -> HostStatus {
      InstanceRecord* r = statistics().instances_.find(instance);
      if (const HostStatus status = request_status(r); status != kStatusOk) return status;
      r->request.raftery = 1;
      return kStatusOk;
    });
    ops.heidelberger = memory_guarded_lambda([](SummaryInstance* instance, int64_t) -> HostStatus {
      InstanceRecord* r = statistics().instances_.find(instance);
      if (const HostStatus status = request_status(r); status != kStatusOk) return status;
      r->request.heidelberger = 1;
      return kStatusOk;
    });
    ops.covariance = memory_guarded_lambda([](SummaryInstance* instance, int64_t request) -> double* {
      InstanceRecord* r = statistics().instances_.find(instance);
      if (r == nullptr) return nullptr;
      if (request == kCovarianceRelease) {
        // Swapping with an empty vector gives the storage back, where clear() would keep the
        // capacity. A matrix pointer obtained earlier is invalid from here on.
        std::vector<double>().swap(r->covariance);
        return nullptr;
      }
      return request == kCovarianceGet ? form_covariance(*r) : nullptr;
    });
    return ops;
  }();
  auto record = std::make_unique<InstanceRecord>();
  record->ops.operations = &kOperations;
  // The output, the routine and its context are held by pointer and not owned, so they must stay
  // valid up to the last result or covariance call.
  record->output = request->output;
  record->summarize = request->summarize;
  record->context = request->context;
  // The column pointers lead into the output's own list, so that list must not be rebuilt while
  // the instance is in use. For a SampleRows output, describe() would rebuild it.
  for (const SamplerColumn* column = request->output->columns; column != nullptr; column = column->next)
    if (included(column)) record->included.push_back(column);
  return instances_.add(std::move(record));
}

// Every included column's draws, read once through the output's reader:
// false when the reader cannot be had or a column lies beyond a row.
bool PosteriorStatistics::read_draws(InstanceRecord& record) {
  // The outer vector is non-empty as soon as it has one entry per column, so even a run without
  // rows counts as read and is not fetched again.
  if (!record.draws.empty() || record.included.empty()) return true;
  SamplerOutput* output = record.output;
  SampleReader* reader = nullptr;
  if (output->operations == nullptr || output->operations->query(output, kSampleQueryReader, &reader, 0) != 0 ||
      reader == nullptr)
    return false;
  int64_t row_bytes = 0;
  SampleRowBlock* block = nullptr;
  if (reader->operations->query(reader, kSampleQueryRowBytes, &row_bytes, 0) != 0 ||
      reader->operations->query(reader, kSampleQueryReader, &block, 0) != 0 || block == nullptr)
    return false;
  // The whole double must lie within the row: with rows of 48 bytes, offset 40 passes and 48 does
  // not. The check precedes the sizing of the draws, so a refused read leaves them empty and a
  // later call tries again.
  for (const SamplerColumn* column : record.included)
    if (column->row_offset + static_cast<int64_t>(sizeof(double)) > row_bytes) return false;
  record.draws.assign(record.included.size(), {});
  int64_t first = 0;
  // The reader decides how many rows a fetch makes current, so the position advances by the count
  // it returned. A count of 0 or less ends the loop.
  for (int64_t rows; (rows = reader->operations->fetch(reader, first)) > 0; first += rows)
    for (int64_t i = 0; i < rows; ++i) {
      // The block's rows pointer is changed by each fetch, so it is taken from the block here and
      // not remembered across fetches.
      const char* row = block->rows + i * row_bytes;
      for (size_t c = 0; c < record.included.size(); ++c) {
        double value = 0;
        // Copied bytewise, since a column's offset need not be aligned for a double.
        std::memcpy(&value, row + record.included[c]->row_offset, sizeof value);
        record.draws[c].push_back(value);
      }
    }
  return true;
}

// Gives each array its final size and fills it with missing values, so that whatever the
// chain-summary routine leaves alone reads as missing. The pointers in the public records are set
// after the sizing, because resizing an array could move it.
void PosteriorStatistics::size_result(const InstanceRecord& record, ColumnResult& result) {
  const SummaryOptions* s = record.summaries_asked ? &record.summary_options : nullptr;
  const DiagnosticOptions* d = record.diagnostics_asked ? &record.diagnostic_options : nullptr;
  const size_t alphas = s != nullptr ? static_cast<size_t>(s->alpha_count) : 0;
  // Two values for each alpha: two alphas give arrays of four.
  result.equal_tail.assign(2 * alphas, missing());
  result.hpd.assign(2 * alphas, missing());
  result.percentiles.assign(s != nullptr ? static_cast<size_t>(s->percentile_count) : 0, missing());
  result.ess.assign(3, missing());
  result.mcse.assign(3, missing());
  result.geweke.assign(2, missing());
  result.autocorrelations.assign(d != nullptr ? static_cast<size_t>(d->lag_count) : 0, missing());
  result.raftery = {missing(), missing(), missing(), missing(), missing()};
  result.heidelberger = HeidelbergerWelchSummary{};
  result.heidelberger.stationarity = result.heidelberger.halfwidth_test = -1;
  for (double* v : {&result.heidelberger.discarded, &result.heidelberger.cvm_statistic, &result.heidelberger.cvm_cdf,
                    &result.heidelberger.cvm_p_value, &result.heidelberger.relative_halfwidth,
                    &result.heidelberger.halfwidth, &result.heidelberger.mean})
    *v = missing();
  result.intervals.percentile_count = static_cast<int64_t>(result.percentiles.size());
  result.intervals.equal_tail = result.equal_tail.data();
  result.intervals.hpd = result.hpd.data();
  result.intervals.percentiles = result.percentiles.data();
  ParameterSummary& p = result.summary;
  p.mean = p.sd = missing();
  // This and the pointers below lead into the ColumnResult itself, so it must stay where it is.
  // summarise() holds it through a unique_ptr, which lets the results vector grow without moving
  // it.
  p.intervals = &result.intervals;
  p.ess = result.ess.data();
  p.mcse = result.mcse.data();
  p.geweke = result.geweke.data();
  p.raftery = &result.raftery;
  p.heidelberger = &result.heidelberger;
  p.autocorrelations = result.autocorrelations.data();
}

void PosteriorStatistics::summarise(InstanceRecord& record) {
  // Set before the read, so a failed read is not repeated by each later result call; only begin
  // allows another attempt.
  record.summarised = true;
  record.results.clear();
  if (!read_draws(record)) {
    log_line(LogClass::kError, "posterior statistics: the sampler's rows could not be read");
    return;
  }
  // A null pointer tells the routine that this group was not asked for.
  record.request.summaries = record.summaries_asked ? &record.summary_options : nullptr;
  record.request.diagnostics = record.diagnostics_asked ? &record.diagnostic_options : nullptr;
  for (size_t c = 0; c < record.included.size(); ++c) {
    auto result = std::make_unique<ColumnResult>();
    size_result(record, *result);
    result->summary.column = record.included[c];
    const std::vector<double>& draws = record.draws[c];
    // The routine's status is kept in the column's own record, and a failure in one column does
    // not stop the others.
    result->summary.status = record.summarize(record.context, draws.data(), static_cast<int64_t>(draws.size()),
                                              &record.request, &result->summary);
    record.results.push_back(std::move(result));
  }
}

// The packed lower triangle of the included columns' covariance, divisor
// n (the draws), each column's mean taken out first (two passes, so that a
// large mean costs no digits); missing values with fewer than two draws.
double* PosteriorStatistics::form_covariance(InstanceRecord& record) {
  if (!read_draws(record)) return nullptr;
  const size_t b = record.included.size();
  record.covariance.assign(b * (b + 1) / 2, missing());
  // Without an included column there is no draws[0], so this return must precede the next line.
  if (b == 0) return record.covariance.data();
  // The first column's length serves for all, since read_draws() adds one value to every column
  // per row.
  const size_t n = record.draws[0].size();
  if (n < 2) return record.covariance.data();
  std::vector<double> means(b, 0.0);
  for (size_t c = 0; c < b; ++c) {
    for (double v : record.draws[c]) means[c] += v;
    means[c] /= static_cast<double>(n);
  }
  for (size_t i = 0; i < b; ++i)
    for (size_t j = 0; j <= i; ++j) {
      double s = 0;
      // Draws of 1 and 3 have the mean 2 and deviations of -1 and 1, so s is 2 and the variance 1.
      for (size_t t = 0; t < n; ++t) s += (record.draws[i][t] - means[i]) * (record.draws[j][t] - means[j]);
      // Row i starts at i(i + 1)/2, so three columns fill six entries and the pair (2, 1) is at
      // index 4.
      record.covariance[j + i * (i + 1) / 2] = s / static_cast<double>(n);
    }
  return record.covariance.data();
}

}  // namespace rt
