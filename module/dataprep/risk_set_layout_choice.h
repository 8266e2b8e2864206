// Whether a BY group writes its risk sets out per event time or reads them
// again at every event time.
//
// The expanded layout (risk_set_records.h), used by default for
// programming statements that read the time and for entry-time input,
// writes for every event time a block of the records at risk then: the
// records it holds grow as the sum of the risk-set sizes over the event
// times, about n^2/2 records for n observations of distinct times (some
// 110 GB of work files at 100,000 rows of a few covariates). The layouts
// that read the stratum again at every event time (timed and raw-value, as
// under MULTIPASS) hold one record per observation and hand out the same
// risk sets, so the fit is the same; each pass then reads the stratum once
// per event time, and runs the statements again where they read the time.
//
// Entry times without statements that read the time are read again
// whenever the group's largest stratum, one record per observation, can be
// held in memory: the stratum is then walked in chunks on the threads from
// the first walk (event_time_chunks.h), reading no more records than the
// written-out risk sets, without their records per event time.
//
// Before the group's passes the expanded records are counted, stratum by
// stratum, from each observation's times and event status (read as the
// pass reads them): each event time's risk set is the stratum's records of
// a time at or above it, with entry times only those that entered before
// it. Observations that the statements or the design row would reject
// still count, so the count is never below the layout's. The expanded
// layout is kept while its bytes take at most half of the room the host
// has for work files (the free space of their folder, within the process's
// file-size limit), leaving the rest for the group's other work files and
// for other programs, and while every stratum's count fits the 32-bit
// record counts. Otherwise `risk_sets_reread` is set for the group and a
// note says why. Statements that read the time only by comparing it
// (timed_design_rows.h) have it set without a count or a note: their rows
// are kept from one event time to the next, so the re-read layout runs
// them no more often and holds far fewer records.
#pragma once

struct ProcedureState;
struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;

// For a group whose default pass would write the expanded layout, before
// its passes. A failed host call ends the step.
void choose_risk_set_layout(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data);

// The records the group's expanded layout would hold, over all its strata;
// `largest_count` gets the largest stratum's.
double count_expanded_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, double* largest_count);
