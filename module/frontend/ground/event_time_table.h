// The censoring-weight tables of a step under EVENTCODE=: the builder that
// condenses one stratum's records into the censoring distribution G. The
// output set-up makes the record and has the builder installed once per
// step (install_event_time_hook); the data preparation calls it for every
// stratum through the hook.
#pragma once

#include <cstdint>

struct StepLedger;
struct StepSettings;

// One record of a stratum as the builder reads it, in the stratum's record
// order (descending time).
struct EventTimeWorkRecord {
  double time;
  double status;                 // the record's class: 1 event, 0 censored, -3 competing; 4 a censoring
                                 // that ends its subject (COVS(AGGREGATE) with entry times)
  double freq;                   // 1.0 without FREQ
  double weight;                 // 1.0 without WEIGHT
  double entry_time;             // with entry times; else not read
};

// One distinct time at which records of the chosen status occur, ascending:
// their weight sum (FREQ x WEIGHT), the weight at risk (time not below it;
// with entry times, entry time below it and time not below it) and the
// survival estimate just after it: the product of (1 - censored / at risk)
// up to it, or its cumulative-hazard form exp(-sum censored / at risk).
struct CensoringTime {
  double time;
  double censored;
  double at_risk;
  double survival;
};
static_assert(sizeof(CensoringTime) == 32);

// Writes the times of the `count` records whose status equals `chosen`
// into `out` (room for `count`) and returns how many there are; -1 when
// its work array could not be had (code 116 raised).
using EventTimeBuildFn = int32_t (*)(StepLedger* ledger, StepSettings* settings, const EventTimeWorkRecord* records,
                                     int32_t count, double chosen, CensoringTime* out);

struct EventTimeTable {
  EventTimeBuildFn build_hook;
};
