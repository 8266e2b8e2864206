// The posterior-statistics extension ("kqbstat",
// interface/posterior_statistics.h): an instance over one sampler output
// keeps the requests, reads the stored rows once when the first result is
// asked for, hands each included column's draws to the caller's
// chain-summary routine, and keeps the result records and the covariance
// until it is destroyed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "host/live_objects.h"
#include "posterior_statistics.h"

struct HostExtension;

namespace rt {

class PosteriorStatistics {
 public:
  PosteriorStatistics() = default;
  ~PosteriorStatistics();
  PosteriorStatistics(const PosteriorStatistics&) = delete;
  PosteriorStatistics& operator=(const PosteriorStatistics&) = delete;

  HostExtension* load();

  size_t live_extensions() const { return extensions_.size(); }
  size_t live_instances() const { return instances_.size(); }

 private:
  struct ExtensionRecord {
    StatisticsExtension ops;
  };
  // One included column's result and the arrays its record points to.
  struct ColumnResult {
    ParameterSummary summary{};
    IntervalSummary intervals{};
    RafteryLewisSummary raftery{};
    HeidelbergerWelchSummary heidelberger{};
    std::vector<double> equal_tail, hpd, percentiles, ess, mcse, geweke, autocorrelations;
  };
  struct InstanceRecord {
    SummaryInstance ops;
    SamplerOutput* output = nullptr;
    SummarizeChainFn summarize = nullptr;
    void* context = nullptr;
    SummaryOptions summary_options{};
    std::vector<double> percentiles, alphas;
    bool summaries_asked = false;
    DiagnosticOptions diagnostic_options{};
    std::vector<int32_t> lags;
    bool diagnostics_asked = false;
    ChainSummaryRequest request{};
    std::vector<const SamplerColumn*> included;
    std::vector<std::vector<double>> draws;  // per included column
    std::vector<std::unique_ptr<ColumnResult>> results;
    bool summarised = false;
    std::vector<double> covariance;
  };

  SummaryInstance* create_instance(const StatisticsCreateRequest* request);
  static bool read_draws(InstanceRecord& record);
  static void summarise(InstanceRecord& record);
  static void size_result(const InstanceRecord& record, ColumnResult& result);
  static double* form_covariance(InstanceRecord& record);

  LiveObjects<StatisticsExtension, ExtensionRecord> extensions_;
  LiveObjects<SummaryInstance, InstanceRecord> instances_;
};

}  // namespace rt
