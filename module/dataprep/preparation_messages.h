// Numbered messages of the data preparation (catalogue 405).
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"
#include "host_status.h"

inline constexpr int32_t kMessageObservationsNotUsedStratum = 73;         // (count, stratum, suffix)
inline constexpr int32_t kMessageObservationsNotUsed = 74;                // (count)
inline constexpr int32_t kMessageObservationsNotUsedStratumEntry = 75;    // (count, stratum, suffix)
inline constexpr int32_t kMessageObservationsNotUsedEntry = 76;           // (count)
// The BY group's observations that the programming statements deleted
// (count), and those whose time is negative (count, time variable's name
// length, name). Our own numbers.
inline constexpr int32_t kMessageObservationsDeleted = 9801;
inline constexpr int32_t kMessageNegativeTimes = 9802;
inline constexpr int32_t kMessageNoStratum = 100;
inline constexpr int32_t kMessageTieWorkRefused = 107;                    // (statement)
inline constexpr int32_t kMessageNoObservations = 114;
inline constexpr int32_t kMessageMissingStrataSkipped = 168;              // (count)
inline constexpr int32_t kMessageEventFreqTooLarge = 287;                 // (freq, ties)
inline constexpr int32_t kMessageEventsMissingAtTimeStratum = 295;        // (freq, stratum, suffix)
inline constexpr int32_t kMessageEventsMissingAtTime = 296;               // (freq)
inline constexpr int32_t kMessageSingleLevelClass = 341;                  // (name length, name)
inline constexpr int32_t kMessageRobustCovarianceRefused = 362;
inline constexpr int32_t kMessageInitialValuesNotBound = 393;
inline constexpr int32_t kMessageInitialValueMissing = 395;
// MODEL INITIAL= gives fewer or more values than the group has parameters
// (values given, parameters). Our own numbers.
inline constexpr int32_t kMessageInitialTooFew = 9122;
inline constexpr int32_t kMessageInitialTooMany = 9123;
inline constexpr int32_t kMessageScoreNeedsSingleColumns = 433;
inline constexpr int32_t kMessageEventMissingAtTimeStratum = 706;         // (stratum, suffix)
inline constexpr int32_t kMessageEventMissingAtTime = 707;
// The piecewise-exponential BAYES model: the events (their FREQ sum) are
// not more than the parameters (events, parameters); fewer distinct event
// times than intervals to share them (intervals).
inline constexpr int32_t kMessageTooFewEventsForParameters = 493;
inline constexpr int32_t kMessageFewerEventTimesThanIntervals = 731;
// The checks of the piecewise pass's own bookkeeping: a second count of the
// distinct event times disagrees with the first (the step ends); the
// intervals' record counts do not add up to the records written.
inline constexpr int32_t kMessageEventTimesRecounted = 732;
inline constexpr int32_t kMessageIntervalCountsDisagree = 496;
// The spline baseline's knots: too few events, or not strictly increasing.
inline constexpr int32_t kMessageTooFewEventsForKnots = 886;
inline constexpr int32_t kMessageKnotsNotIncreasing = 887;

// Our own numbers, for failures the catalogue has no message for.
// A utility file of the BY group could not be read, written, positioned
// or emptied (argument: what could not be done).
inline constexpr int32_t kMessageGroupFileFailed = 9007;
// The host sort of a stratum's observations failed.
inline constexpr int32_t kMessageStratumSortFailed = 9008;
// A work array of the BY group could not be allocated (argument: its name).
inline constexpr int32_t kMessageGroupArrayRefused = 9009;
// The largest tied group needs tie work beyond the largest block a pool
// can give (arguments: its size, the TIES= method).
inline constexpr int32_t kMessageTiedGroupTooLarge = 9024;
// The group's risk sets written out per event time would take more than
// half the room for work files (arguments: their size, the room's, as text), or
// more records in one stratum than a stratum can hold (argument: the
// count): they are read again at every event time instead.
inline constexpr int32_t kMessageRiskSetsReread = 9082;
inline constexpr int32_t kMessageRiskSetsTooManyRecords = 9083;
// The host could not run the programming statements for an observation.
inline constexpr int32_t kMessageProgramRunFailed = 9230;
// TIES=EXACT and a tied group larger than it integrates (arguments: its
// size, the largest size integrated).
inline constexpr int32_t kMessageExactGroupTooLarge = 9131;
// An interval of the piecewise model has events but no time at risk: its
// events lie at its start and nothing is at risk beyond them, so its
// hazard has no finite estimate (argument: the interval's start).
inline constexpr int32_t kMessageIntervalWithoutTimeAtRisk = 9430;
