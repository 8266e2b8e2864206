// What the alternative engine reads of the procedure and asks of it beyond
// the records the engine object names. The engine fits the cause-specific
// hazard of the EVENTCODE= value: an observation whose status is the event
// code is an event and every other status value is a censoring. It learns
// the status variable and the censoring values of the MODEL statement here,
// settles once which further status values count as censored, and then has
// the procedure's own road (data preparation, summaries, the fit by TIES=,
// its tests and tables, OUTPUT) run each BY group as an ordinary fit with
// those censoring values. The procedure makes one record per step (the
// engine object's `fit_access`); every routine takes the record's `context`
// back and runs on the step's thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineStepFacts {
  int32_t status_variable;       // 1-based data-set number; 0 without a censoring variable
  int32_t censor_value_count;    // the MODEL statement's censoring values
  const double* censor_values;
  double event_code;             // the EVENTCODE= value
};
static_assert(sizeof(EngineStepFacts) == 24);

struct EngineFitAccess {
  void* context;
  void (*describe_step)(void* context, EngineStepFacts* facts);
  // Once, inside the first BY group and before its fit: the fits of the
  // step count `count` further status values (`values`, copied) as
  // censored, and the step's output is set up for ordinary fits.
  void (*begin_fits)(void* context, const double* values, int32_t count);
  // Runs the current BY group through the procedure's ordinary road; the
  // step's completion code after it. A failed host call ends the step as
  // every failed host call does.
  int32_t (*fit_group)(void* context);
};
static_assert(offsetof(EngineFitAccess, fit_group) == 24);
