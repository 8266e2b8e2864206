// The statistics an OUTPUT or BASELINE statement asks for, each with the
// names of the output variables that hold it. The statement handler makes
// one array per statement from the step pool; the output data sets define
// their variables from it and the writers fill them.
#pragma once

#include <cstdint>

// One output variable's name. A length of 0 asks for the statistic's
// default name; a length raised by kCumulativeIntegralMark marks the CUMINT
// form of a cumulative-hazard keyword.
struct StatisticVariableName {
  int64_t reserved;
  int64_t length;
  const char* text;
};
inline constexpr int64_t kCumulativeIntegralMark = 100;

struct StatisticRequest {
  int32_t code;                  // OutputStatistic, or a BASELINE code
  int32_t name_count;            // names of a statistic with one per parameter
  StatisticVariableName* names;
};

// The statistic codes of the OUTPUT statement.
enum OutputStatistic : int32_t {
  kStatXbeta = 2,
  kStatStdXbeta = 3,
  kStatAtRisk = 4,
  kStatSurvival = 5,
  kStatLogSurvival = 6,
  kStatLogLogSurvival = 7,
  kStatMartingale = 8,
  kStatDeviance = 9,
  kStatScore = 11,
  kStatSchoenfeld = 12,
  kStatDfbeta = 14,
  kStatLikelihoodDisplacement = 15,
  kStatLmax = 16,
  kStatWeightedSchoenfeld = 17,
  kStatCumulativeIncidence = 18,
};
