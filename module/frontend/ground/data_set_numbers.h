// The numbers the step reads from the data sets a user gives beside DATA=
// (INEST=, COVARIATES=, the BAYES statement's INITIAL= and INPUT=): every
// variable of a numeric role in them is bound here. A numeric variable's
// value is copied as it is. A character variable's text is bound to a room
// of its own and read as a number once its observation is copied, as a
// numeric cell of a data set reads (host/number_text.h), so that a
// character column whose values are numbers gives those numbers; a text
// that is no number, or a number beyond a double's range, ends the step
// with 1008 after a message naming the data set, the variable, the
// observation and the text.
//
// The texts that key their rows (`_TYPE_`, `_NAME_`) are bound here too: a
// character variable's text is copied as it is; a numeric variable has no
// text to give, and ends the step with 1008 after a message naming the
// data set and the variable, rather than be read as the bytes of a double.
#pragma once

#include <cstdint>

struct DataSetHandle;
struct DataSetNumbers;
struct ProcedureState;
struct StepSettings;
struct StepLedger;
struct VariableList;

// Room for `capacity` variables of `list`, a variable list of `data`
// (step pool).
DataSetNumbers* start_data_set_numbers(StepLedger* ledger, DataSetHandle* data, VariableList* list,
                                       int32_t capacity);

// Binds variable `number` (from 1) of the data set as a number: to
// `address`, or, when it is null, to byte `position` of the row each
// observation is copied into.
void bind_data_set_number(StepLedger* ledger, StepSettings* settings, DataSetNumbers* numbers, int32_t number,
                          int64_t position, double* address);

// Reads the texts of the character variables of the observation just
// copied (into `row`, for those bound by position) as their numbers.
void read_data_set_numbers(StepSettings* settings, const DataSetNumbers* numbers, void* row);

// Binds variable `number` (from 1) of the data set as a text of `bytes`
// characters at byte `position` of the row each observation is copied
// into; a numeric variable is refused there and then.
void bind_data_set_text(StepSettings* settings, DataSetNumbers* numbers, int32_t number, int64_t position,
                        int32_t bytes);
