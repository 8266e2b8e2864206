// Dates, times and datetimes of programming statements, on the proleptic
// Gregorian calendar: a date is a count of days from 1 January 1960 (day
// 0, a Friday), a time a count of seconds from midnight, a datetime a count
// of seconds from midnight of 1 January 1960.
//
// The interval functions count and step over the intervals DAY, WEEK
// (weeks begin on Sunday), MONTH, QTR and YEAR. INTCK counts the interval
// boundaries crossed between two dates; INTNX moves a date by whole
// intervals and aligns the result at the beginning, middle or end of its
// interval, or keeps the same day (cut back to the interval's last day).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rt {

enum class DateInterval : uint8_t { kDay, kWeek, kMonth, kQuarter, kYear };
enum class DateAlignment : uint8_t { kBeginning, kMiddle, kEnd, kSameDay };

struct CivilDate {
  int64_t year;
  int32_t month;  // 1 to 12
  int32_t day;    // 1 to 31
};

// Days from 1 January 1960; nothing for a month or day outside the
// calendar (31 April, 29 February of a common year).
std::optional<int64_t> date_from_civil(int64_t year, int32_t month, int32_t day);
// The civil date of a day counted from 1 January 1960, for days within
// 4,000,000 of it (every date a program can take apart).
CivilDate civil_from_date(int64_t date);
bool is_leap_year(int64_t year);
int32_t days_in_month(int64_t year, int32_t month);
// 1 for Sunday to 7 for Saturday.
int32_t weekday_of(int64_t date);

// The interval and alignment names, in any case and with surrounding
// blanks: DAY, WEEK, MONTH, QTR, YEAR; B or BEGINNING, M or MIDDLE, E or
// END, S, SAME or SAMEDAY.
std::optional<DateInterval> parse_date_interval(std::string_view text);
std::optional<DateAlignment> parse_date_alignment(std::string_view text);
// The ACT/ACT basis of YRDIF: "ACT/ACT" or "ACTUAL", in any case.
bool is_actual_basis(std::string_view text);

int64_t count_intervals(DateInterval interval, int64_t from, int64_t to);
// Nothing when the result leaves the calendar's years 1 to 9999.
std::optional<int64_t> advance_date(DateInterval interval, int64_t date, int64_t count, DateAlignment alignment);

// The difference in years between two dates, each calendar year counting
// its actual days (365 or 366): the ACT/ACT basis.
double actual_year_difference(int64_t from, int64_t to);

// The constants of the language: '15MAR2021'd (a two-digit year is taken
// in 1926 to 2025), '14:30't or '14:30:15.5't, '15MAR2021:14:30:00'dt.
// Nothing when the text is not one.
std::optional<double> date_literal_value(std::string_view text);
std::optional<double> time_literal_value(std::string_view text);
std::optional<double> datetime_literal_value(std::string_view text);

// The year of a two-digit year: 26 to 99 are 1926 to 1999, 0 to 25 are
// 2000 to 2025; other years are taken as written.
int64_t four_digit_year(int64_t year);

}  // namespace rt
