// The group's risk-set records and tied-group entries held in the host's
// recorder for the sampler (dataprep/held_risk_sets.h): every stratum that
// is not excluded, in list order, its records as its reader hands them out
// in the layout in force (the expanded layout's blocks, the re-read
// layouts' records with their times and stored values), one group of the
// risk-set set per stratum, even a stratum without records; all tied-group
// entries in one group. They are read once here, from the group's files or
// its block in memory, before the held sets are registered.
#include <algorithm>

#include "bayes/models/frailty/frailty_analysis.h"
#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/stratum_reader.h"
#include "frontend/ground/statement_requests.h"
#include "host/status_check.h"

int32_t hold_frailty_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             BayesRun* bayes_run, FrailtySamplerRun* run) {
  start_frailty_recorder(run);
  ObservationAccess& access = run->access;
  RecorderInstance* recorder = access.recorder;
  const RecorderOperations& ops = *recorder->operations;
  const RiskSetRecord layout = risk_set_record_layout(settings, design, data);
  int64_t records = 0, groups = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    if (s->excluded) continue;
    records += stratum_record_total(s, layout);
    groups += std::max(s->group_count, 0);
  }
  access.risk_records = define_held_record_set(ledger, run, 8 * int64_t{layout.length}, records);
  if (access.risk_records == nullptr) return 1;
  access.tied_groups = define_held_record_set(ledger, run, sizeof(TiedGroupEntry), groups);
  if (access.tied_groups == nullptr) return 1;
  GroupArrays arrays(ledger);
  access.fixed_row = arrays.make<double>(std::max(run->p, 1), "the frailty likelihood's rows");
  if (arrays.failed()) return 1;
  int64_t next_record = 0, next_group = 0;
  for (StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    if (s->excluded) continue;
    s->held_first_record = next_record;
    s->held_first_group = next_group;
    StratumReader reader;
    begin_stratum_records(&reader, data, bayes_run, s, layout);
    while (const double* record = next_stratum_record(&reader)) {
      check_host_call(ops.append(recorder, access.risk_records, record));
      ++next_record;
    }
    check_host_call(ops.end_group(recorder, access.risk_records));
    begin_tied_groups(data, bayes_run, s);
    for (int32_t g = 0; g < s->group_count; ++g) {
      const TiedGroupEntry entry = next_tied_group(data, bayes_run);
      check_host_call(ops.append(recorder, access.tied_groups, &entry));
      ++next_group;
    }
  }
  check_host_call(ops.end_group(recorder, access.tied_groups));
  bayes_run->observation_access = &access;
  return 0;
}
