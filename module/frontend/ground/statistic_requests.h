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

// The statistic codes of the BASELINE statement; each is also the slot of
// the statement record that holds its names.
enum BaselineStatistic : int32_t {
  kBaseXbeta = 3,
  kBaseStdXbeta = 4,
  kBaseAtRisk = 5,
  kBaseSurvival = 6,
  kBaseStdErr = 7,
  kBaseLower = 8,
  kBaseUpper = 9,
  kBaseLogSurvival = 10,
  kBaseLogLogSurvival = 11,
  kBaseCmf = 12,
  kBaseStdCmf = 13,
  kBaseLowerCmf = 14,
  kBaseUpperCmf = 15,
  kBaseCumHaz = 16,
  kBaseStdCumHaz = 17,
  kBaseLowerCumHaz = 18,
  kBaseUpperCumHaz = 19,
  kBaseLowerHpd = 24,
  kBaseUpperHpd = 25,
  kBaseLowerHpdCumHaz = 27,
  kBaseUpperHpdCumHaz = 28,
  kBaseCif = 32,
  kBaseStdCif = 33,
  kBaseLowerCif = 34,
  kBaseUpperCif = 35,
};

// The family words of the BASELINE statistics (ProcedureState
// baseline_*_family): one bit per member asked for.
enum BaselineFamilyBit : int32_t {
  kFamilyValue = 0x1,      // XBETA, SURVIVAL, CMF, CUMHAZ, CIF
  kFamilyStdErr = 0x2,     // STDXBETA and the standard errors
  kFamilyLower = 0x4,
  kFamilyUpper = 0x8,
  kFamilyLog = 0x10,       // LOGSURV; LOWERHPDCUMHAZ
  kFamilyLogLog = 0x20,    // LOGLOGS or LOWERHPD; UPPERHPDCUMHAZ
  kFamilyUpperHpd = 0x40,  // UPPERHPD
};

// TIMELIST= of the BASELINE statement: the times in ascending order, each
// once. `event_flag` is 1 when the rows carry the event time in force
// ("_Event_"), which `event_time` holds for the row being written.
struct BaselineTimeList {
  uint8_t event_flag;
  int32_t count;
  double* values;
  double event_time;
};

