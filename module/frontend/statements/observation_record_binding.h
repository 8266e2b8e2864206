// Where every value of an input observation lives. Once per step the output
// set-up lays out the observation record (one array of doubles), binds the
// input data set's variables to its slots, to the formatted CLASS values and
// to the STRATA key fields, and binds the INEST= data set to the start
// vector. Every read of the input then fills those places; the data
// preparation turns the record into risk-set records.
//
// The observation record, slot by slot:
//   0                    the observation's sequence number in its BY group
//   1 .. k               the ID values, each its length rounded up to 8 bytes
//   time_slot            the time (the stop time of counting-process input)
//   next                 the start or entry time (time_count 2)
//   next lead_columns    the censoring value (the slot is there even without a
//                        censoring variable), FREQ, WEIGHT, OFFSET=, the RANDOM
//                        level (each when present)
//   next m               the model variables: the design's numeric variables,
//                        or with programming statements the variables the
//                        programs read (numeric, then character packed)
//   next ceil(c / 2)     one 32-bit level index per CLASS variable
//   beyond               work slots up to max(m + ceil(c / 2), p) values from
//                        the first model slot (one more with EVENTCODE=)
// then the statistic row (OUTPUT OUT=, BASELINE OUT=, plots) and the raw
// STRATA values (those and OUTEST=).
#pragma once

#include "frontend/ground/procedure_state.h"

// Lays the record out, allocates it and the binding buffers from the step
// pool and binds the input data set's variables.
void bind_observation_record(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             OutputSetup* output);

// Binds the INEST= data set's variable of each parameter to its place in
// `initial_vector`; a data set that cannot serve ends the step.
void bind_initial_values(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FitState* fit);

// The first slot of the model variables, and of the CLASS level words.
inline int32_t first_model_slot(const PreparedData* data) {
  return data->time_slot + data->time_count + data->lead_columns;
}
// With a RANDOM statement, the last lead value: the level index of the
// RANDOM variable, missing when the observation has no known level.
inline int32_t random_level_slot(const PreparedData* data) { return first_model_slot(data) - 1; }
inline int32_t first_level_slot(const DesignRoom* design, const PreparedData* data) {
  return data->time_slot + data->time_count + data->lead_columns + data->model_value_count -
         (design->model_design->class_count + 1) / 2;
}
