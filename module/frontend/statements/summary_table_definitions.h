// The definitions of the tables that describe a BY group's data: model
// information, observation counts, the event and censoring summary, the
// risk sets, the descriptive statistics and the CLASS level tables. The
// output set-up makes them once per step; the data summaries fill them.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

void define_model_info_table(StepSettings* settings, DesignRoom* design, PreparedData* data,
                             InferenceResults* inference, OutputSetup* output);
void define_nobs_table(OutputSetup* output);
// CensoredSummary, or FailureSummary under EVENTCODE=, in the layout of
// `event_summary_mode`.
void define_event_summary_table(StepSettings* settings, OutputSetup* output);
void define_risk_set_info_table(StepSettings* settings, DesignRoom* design, OutputSetup* output);
// `name_width`: the Variable column's width.
void define_simple_statistics_table(StepSettings* settings, DesignRoom* design, OutputSetup* output,
                                    int32_t name_width);
// ClassLevelInfo, and the ClassLevelTableWork both CLASS level tables share.
void define_class_level_info_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output);
void define_class_level_freq_table(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output);

// Elements of the summary tables' row buffer (`table_row_buffer`).
enum EventSummarySlot : int32_t {
  kSummaryNumber = 0,        // pattern or stratum number
  kSummaryTotal = 1,
  kSummaryEvents = 2,
  kSummaryCensored = 3,
  kSummaryPercent = 4,
  kSummaryControl = 5,       // its first byte: the control character
  kSummaryCount = 6,         // strata of a pattern, or observations whose event is missing
  kSummaryCompeting = 7,
};
enum NobsSlot : int32_t {
  kNobsRead = 0,
  kNobsUsed = 1,
  kFreqsRead = 2,
  kFreqsUsed = 3,
};
enum SimpleStatisticsSlot : int32_t {
  kSimpleStratum = 0,
  kSimpleN = 1,
  kSimpleMean = 2,
  kSimpleStdDev = 3,
  kSimpleMinimum = 4,
  kSimpleMaximum = 5,
};
enum ClassLevelFreqSlot : int32_t {
  kLevelFreqStratum = 0,
  kLevelFreq = 1,
  kLevelWeight = 2,
};
enum RiskSetSlot : int32_t {
  kRiskSetStratum = 0,
  kRiskSetTime = 1,
  kRiskSetAtRisk = 2,
  kRiskSetEvents = 3,
};

// The smallest number of doubles of `table_row_buffer`.
inline constexpr int32_t kTableRowMinimum = 20;
