// The data sets a BAYES step reads beside DATA=: INITIAL= (start values and
// `_SEED_`) and the priors' INPUT= (`_TYPE_`, `_NAME_` and the parameter
// values). Each is bound once per step: its variables are found by name
// and bound into the record's row, and with BY variables the data set must
// carry them. Each BY group then reads its own observations, positioned at
// the input's current group with BY variables and from the start without,
// one row at a time; a value the data set has no variable for reads as
// missing in every row. The values and `_SEED_` are read as every number
// from such a data set is, `_TYPE_` and `_NAME_` as its texts are (a
// numeric one is refused: frontend/ground/data_set_numbers.h).
//
// Used by the Cox and piecewise analysis and by the spline-baseline and
// frailty models, each with the parameter names of its own model.
#pragma once

#include <cstdint>

#include "data_set.h"
#include "design/description/design_copies.h"

struct BayesSettings;
struct DataSetNumbers;
struct DesignModel;
struct ProcedureState;
struct StepLedger;
struct StepSettings;
struct VariableList;

// Longest `_NAME_` value compared.
inline constexpr int32_t kPriorNameLength = 256;
// `_TYPE_` is compared on its first eight characters.
inline constexpr int32_t kPriorTypeLength = 8;

struct BayesDataSet {
  DataSetHandle* data;
  VariableList* binding;
  DataSetNumbers* numbers;  // the binding's values and `_SEED_`
  const ColumnNameRef* names;  // the names bound, in the caller's order (the caller's step array)
  int32_t value_count;
  int32_t* variable_numbers;  // each name's variable, 0 when the data set has none
  int32_t name_length;        // `_NAME_`'s length (at most kPriorNameLength), 0 without `_NAME_`
  bool has_type;
  bool has_seed;
  bool in_order;  // the parameter variables stand in the order of the names
  // The row of the last observation read: `values` (value_count doubles,
  // missing where the data set has no variable), `seed` (`_SEED_`), `type`
  // (kPriorTypeLength characters, upper-cased) and `name` (name_length).
  double* values;
  double* seed;
  char* type;
  char* name;
  // The data set's name, as messages give it: the library, the member.
  const char* library;
  DataSetNameAttribute member;
};

// The messages of the BY check: the data set has some but not all of the
// BY variables (or one of another type), or none of them.
struct ByCheckMessages {
  int32_t mismatch;
  int32_t absent;
};

// What to bind: the parameter names, and whether `_TYPE_`, `_NAME_` and
// `_SEED_` are wanted.
struct BayesDataSetRequest {
  void* data;
  const ColumnNameRef* names;
  int32_t name_count;
  bool type;
  bool name;
  bool seed;
  ByCheckMessages by_check;
};

// Binds the data set (step pool). A data set without the BY variables ends
// the step with 2000 after the request's message.
BayesDataSet* bind_bayes_data_set(StepLedger* ledger, StepSettings* settings, const BayesDataSetRequest& request);

// Writes message (405, `message`) with the data set's name as its
// arguments: the library, then the member's length and text.
void write_data_set_message(int32_t message, const BayesDataSet* set);

// Starts the BY group's rows: false when the data set has no observations
// for the group (the caller says so).
bool start_group_rows(StepSettings* settings, BayesDataSet* set);
// Reads the group's next row into the record; false after the last.
bool read_next_row(StepSettings* settings, BayesDataSet* set);

// The place of each of the group's `count` parameters `names` among the
// step's `bound_count` names `bound`, plus `first_place` (-1 where none
// carries its name): the group's parameters are a subsequence of the
// step's design columns, sharing their name texts.
void map_group_parameters(const ColumnNameRef* bound, int32_t bound_count, const ColumnNameRef* names, int32_t count,
                          int32_t first_place, int32_t* places);

// The name of the K interval parameters: "Lambda%i" on the hazard scale,
// "Alpha%i" on the log-hazard scale, k counted from 1.
ColumnNameRef* make_interval_names(StepLedger* ledger, int32_t count, bool log_hazard);
// The name of the frailty of level `level` of the RANDOM design `random`:
// the name the design gives the level's column, a valid and unique variable
// name made as a CLASS column's is ("id12").
ColumnNameRef frailty_name(const DesignModel& random, int32_t level);
// The names of the spline-baseline model's spline parameters, "Gamma%i".
ColumnNameRef* make_spline_names(StepLedger* ledger, int32_t count);

// The baseline parameters a data set of the BAYES statement carries ahead
// of the design columns: the piecewise model's intervals, the spline
// model's spline parameters, or none.
struct BaselineNames {
  const ColumnNameRef* names;
  int32_t count;
};
BaselineNames baseline_names(const BayesSettings* bayes);
