// The date functions of programming statements: MDY, YEAR, MONTH, DAY,
// WEEKDAY, QTR, TODAY, INTCK, INTNX and YRDIF, over the dates of
// program_calendar.h. A missing argument gives a missing value; an argument
// outside the calendar (a 13th month, an unknown interval name) gives a
// missing value counted as an invalid operation.
#pragma once

#include "programs/program_arithmetic.h"
#include "programs/program_code.h"

namespace rt {

// `numbers` and `texts` hold the call's numeric and character arguments,
// each in the order written: INTCK (interval; from, to), INTNX (interval
// [, alignment]; date, count), YRDIF (basis; from, to).
double program_date_function(ProgramFunction function, const double* numbers, int number_count,
                             const ProgramText* texts, int text_count, ProgramOutcome* outcome);

// Today's date in the local time zone.
double today_date();

}  // namespace rt
