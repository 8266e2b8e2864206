// RiskSetInfo (ATRISK): for every stratum, at each event time the number at
// risk and the number of events, read back from the BY group's at-risk file
// (written in descending time) so that the rows ascend in time.
#include "dataprep/group_files.h"
#include "dataprep/risk_set_records.h"
#include "frontend/summaries/data_summary_parts.h"
#include "frontend/ground/step_memory.h"
#include "dataprep/stratum_text.h"
#include "frontend/summaries/summary_instances.h"
#include "frontend/statements/summary_table_definitions.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/pools.h"
#include "host/status_check.h"
#include "host/table_instance.h"

namespace {

// One entry of the at-risk file: time, number at risk, events.
constexpr int64_t kAtRiskEntryBytes = 3 * sizeof(double);
constexpr uint16_t kKeyChildKind = 288;
constexpr uint16_t kKeyChildFlag435 = 435;
constexpr uint16_t kKeyChildFlag286 = 286;

// A child object of the output root that groups one stratum's table.
HostObject* open_stratum_group(OutputSetup* output, TextObject* text) {
  // Entry 5 receives the new object, so the order of this array, the count 6 in the call and the
  // index read afterwards must change together.
  MethodArgument create[] = {text_object_argument(kKeyName, text),
                             text_object_argument(kKeyLabel, text),
                             text_argument(kKeyChildKind, "StratumID"),
                             integer_argument(kKeyChildFlag435, 0),
                             integer_argument(kKeyChildFlag286, 1),
                             object_result_argument(kKeyResultObject)};
  check_host_call(invoke_method(output->output_root, nullptr, kMethodCreateChild, 6, create));
  return static_cast<HostObject*>(create[5].value.pointer);
}

// offset is the byte position of the stratum's first entry in the file, and text is null when
// there is no STRATA variable. A stratum with no groups still opens and finishes an instance,
// without rows.
void print_stratum(PreparedData* data, OutputSetup* output, const StratumNode* stratum, double offset,
                   TextObject* text) {
  if (text != nullptr)
    open_summary_instance(output, output->risk_set_info_table, "Quor.Tolma.RiskSetInfo",
                          {{"stratumID", text_object_argument(0, text)}});
  else
    open_summary_instance(output, output->risk_set_info_table, "Quor.Tolma.RiskSetInfo", {});
  double* row = output->table_row_buffer;
  // Walking k down from the last entry turns the file's descending times into ascending rows. With
  // three groups and offset 48, the reads start at bytes 96, 72 and 48.
  for (int32_t k = stratum->group_count - 1; k >= 0; --k) {
    seek_group_file(data->at_risk_file, offset + static_cast<double>(k) * kAtRiskEntryBytes);
    // One read fills three consecutive doubles of the row buffer, so the row's time, number at
    // risk and events must stay adjacent and in file order.
    read_group_file(data->at_risk_file, row + kRiskSetTime, kAtRiskEntryBytes);
    emit_table_row(output->risk_set_info_table);
  }
  finish_summary_instance(output, output->risk_set_info_table);
}

}  // namespace

void print_risk_set_info(StepLedger* ledger, StepSettings* settings, PreparedData* data, OutputSetup* output) {
  const bool strata = settings->strata_var_count > 0;
  const int32_t size = longest_stratum_text(settings);
  char* text = strata ? make_step_array<char>(ledger, size) : nullptr;
  double offset = 0;
  int32_t number = 0;
  for (StratumNode* s = data->strata_list; s != nullptr; s = s->next()) {
    output->table_row_buffer[kRiskSetStratum] = ++number;
    if (strata) {
      const int32_t length = stratum_text(settings, s, 1, text, size);
      TextObject* id = host_text_from_literal(text, length);
      HostObject* group = open_stratum_group(output, id);
      print_stratum(data, output, s, offset, id);
      check_host_call(complete_host_object(group));
    } else {
      print_stratum(data, output, s, offset, nullptr);
    }
    // Moves past this stratum's entries, so strata_list must run in the order in which the strata
    // were written. After strata of 3 and 2 groups, the third starts at byte 120.
    offset += static_cast<double>(s->group_count) * kAtRiskEntryBytes;
  }
  if (text != nullptr) pool_free(ledger->step_pool, text);
  // Emptied only after the last stratum, because every read above goes back to this file.
  empty_group_file(data->at_risk_file);
}
