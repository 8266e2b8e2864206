// How compiled statements depend on one numeric variable, the time whose
// value the data preparation sets before each run at an event time.
//
// When the statements read the variable only as one side of numeric
// comparisons (pushed, then compared at once, or pushed before one plain
// push of another value and then compared), never store into it, never
// reach it through an array or as a loop index, never write PUT lines and
// never jump to an instruction held in a variable, a run takes the same
// path for every value of the variable for which each comparison it made
// comes out the same: every value it computes but the variable itself is
// the same, so its results are too. Those comparisons are then made by
// kCompareTime, which also narrows the run's time window: the closed
// interval of values over which every comparison of the run keeps its
// outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "programs/program_code.h"

namespace rt {

// A kCompareTime instruction keeps its comparison in `operand`; `count`
// says on which side the variable stands.
enum ProgramTimeSide : uint8_t { kTimeOnRight = 0, kTimeOnLeft = 1 };

// The instructions of `program` that compare the numeric variable in
// `slot` with another value, each with the variable's side; none when the
// statements read or write the variable in any other way.
struct TimeComparison {
  int32_t instruction;
  ProgramTimeSide side;
};
std::optional<std::vector<TimeComparison>> find_time_comparisons(const CompiledProgram& program, int32_t slot);

// The closed interval [low, high] of values of the variable.
struct TimeWindow {
  double low;
  double high;
};

// Narrows `window` to the values of the variable for which the comparison
// `how` of `time` (on `side`) with `other` has the outcome it has at
// `time`. A missing `other` is below every number, so the outcome is the
// same for every value that is not missing.
void narrow_time_window(ProgramComparison how, ProgramTimeSide side, double time, double other, TimeWindow* window);

}  // namespace rt
