/*
 * Evaluates date calls on dates kept as day numbers around 1960. A missing argument is refused
 * first, then each date argument is cut to a whole day within the calendar's range, and the
 * calendar helpers do the counting on whole days. Whatever they or the range checks refuse comes
 * back as a missing value marked as an invalid operation. Nothing is kept between calls; the
 * outcome travels back through the caller's pointer beside the value.
 */
#include "programs/program_date_functions.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <string_view>

#include "missing_values.h"
#include "programs/program_calendar.h"

namespace rt {
namespace {

const double kMissing = make_missing_value(kMissingOrdinary);

// Sets the outcome and gives the missing value together, so that a refusal fits in one return
// expression.
double invalid(ProgramOutcome* outcome) {
  *outcome = ProgramOutcome::kInvalidOperation;
  return kMissing;
}

// A date argument: a whole number of days within the calendar's years.
// Dates carry no fraction; a fraction of a day is dropped.
bool date_argument(double value, int64_t* date) {
  constexpr double kWidestDate = 4.0e6;  // years 1 to 9999 lie within this many days of 1960
  // Written as a negated less-than so that a NaN is refused too, before the cast below, which is
  // undefined for one. The fraction is then dropped downwards: -0.5 becomes day -1, not day 0.
  if (!(std::fabs(value) < kWidestDate)) return false;
  *date = static_cast<int64_t>(std::floor(value));
  return true;
}

// Borrows the characters; the view is good only while the argument's text stands.
std::string_view view(const ProgramText& t) { return {t.text, static_cast<size_t>(t.length)}; }

double civil_part(ProgramFunction function, int64_t date) {
  const CivilDate c = civil_from_date(date);
  switch (function) {
    case ProgramFunction::kYear: return static_cast<double>(c.year);
    case ProgramFunction::kMonth: return c.month;
    case ProgramFunction::kDay: return c.day;
    // Integer division groups the months: March gives 2 / 3 + 1 = 1, April 3 / 3 + 1 = 2, December
    // 11 / 3 + 1 = 4.
    case ProgramFunction::kQtr: return (c.month - 1) / 3 + 1;
    // Reached for WEEKDAY alone, as the caller passes no other function than these five.
    default: return weekday_of(date);
  }
}

double date_from_parts(const double* numbers, ProgramOutcome* outcome) {
  const double month = numbers[0], day = numbers[1], year = numbers[2];
  // Unlike dates, the parts may carry no fraction: a month of 1.5 is invalid. The limit on the
  // year keeps its cast to an integer in range.
  if (month != std::trunc(month) || day != std::trunc(day) || year != std::trunc(year) || std::fabs(year) > 1e5)
    return invalid(outcome);
  // Clamping to -1 to 99 keeps the narrowing casts defined, and both ends still lie outside the
  // months and days: a month of 1e12 arrives as 99, not as some wrapped number.
  const std::optional<int64_t> date = date_from_civil(four_digit_year(static_cast<int64_t>(year)),
                                                      static_cast<int32_t>(std::fmax(-1, std::fmin(month, 99))),
                                                      static_cast<int32_t>(std::fmax(-1, std::fmin(day, 99))));
  return date ? static_cast<double>(*date) : invalid(outcome);
}

}  // namespace

double today_date() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, so both are shifted before the
  // conversion.
  return static_cast<double>(*date_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}

double program_date_function(ProgramFunction function, const double* numbers, int number_count,
                             const ProgramText* texts, int text_count, ProgramOutcome* outcome) {
  *outcome = ProgramOutcome::kValue;
  using F = ProgramFunction;
  if (function == F::kToday) return today_date();
  // Comes before the range checks, which would also refuse a missing value but count it as an
  // invalid operation instead of a missing operand.
  for (int k = 0; k < number_count; ++k)
    if (is_missing(numbers[k])) {
      *outcome = ProgramOutcome::kMissingOperand;
      return kMissing;
    }
  int64_t from = 0, to = 0;
  switch (function) {
    case F::kMdy:
      return date_from_parts(numbers, outcome);
    case F::kYear:
    case F::kMonth:
    case F::kDay:
    case F::kWeekday:
    case F::kQtr:
      return date_argument(numbers[0], &from) ? civil_part(function, from) : invalid(outcome);
    case F::kIntck: {
      // Texts and numbers are numbered separately, so the interval is texts[0] and the two dates
      // are numbers[0] and numbers[1], whatever their places in the call.
      const std::optional<DateInterval> interval = parse_date_interval(view(texts[0]));
      if (!interval || !date_argument(numbers[0], &from) || !date_argument(numbers[1], &to)) return invalid(outcome);
      return static_cast<double>(count_intervals(*interval, from, to));
    }
    case F::kIntnx: {
      const std::optional<DateInterval> interval = parse_date_interval(view(texts[0]));
      // An alignment left out means the beginning of the interval; one that is written but not
      // recognized makes the call invalid.
      const std::optional<DateAlignment> alignment =
          text_count > 1 ? parse_date_alignment(view(texts[1])) : DateAlignment::kBeginning;
      if (!interval || !alignment || !date_argument(numbers[0], &from) || !(std::fabs(numbers[1]) < 1e9))
        return invalid(outcome);
      // The count is cut towards zero, so 1.9 moves by 1 and -1.9 by -1; the limit of 1e9 above
      // keeps this cast in range.
      const std::optional<int64_t> moved =
          advance_date(*interval, from, static_cast<int64_t>(std::trunc(numbers[1])), *alignment);
      return moved ? static_cast<double>(*moved) : invalid(outcome);
    }
    case F::kYrdif: {
      if (!date_argument(numbers[0], &from) || !date_argument(numbers[1], &to) || !is_actual_basis(view(texts[0])))
        return invalid(outcome);
      return actual_year_difference(from, to);
    }
    default:
      return invalid(outcome);
  }
}

}  // namespace rt
