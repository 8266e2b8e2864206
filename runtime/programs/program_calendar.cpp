#include "programs/program_calendar.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace rt {
namespace {

// 1 January 1970 is day 3653 of the calendar that starts on 1 January 1960.
constexpr int64_t kDaysFrom1960To1970 = 3653;
// 3 January 1960, day 2, is the first Sunday: weeks are counted from it.
constexpr int64_t kFirstSunday = 2;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kFirstYear = 1;
constexpr int64_t kLastYear = 9999;
// Two-digit years fall in the hundred years from this one.
constexpr int64_t kYearCutoff = 1926;
// No covariate program moves a date by more intervals than this; a larger
// count would leave the calendar anyway.
constexpr int64_t kMostIntervals = 10000000;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1 January 1970 of a civil date: the year is counted from March,
// so that the leap day ends it, in eras of 400 years of 146097 days.
int64_t days_from_1970(int64_t year, int32_t month, int32_t day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = floor_div(y, 400);
  const int64_t year_of_era = y - era * 400;                                        // 0 to 399
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // 0 to 365
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The days are first moved on by 25 eras, so that every date a program can
// take apart (within 4,000,000 days of 1960) counts from a day at or after
// 0 and the steps run in unsigned 32-bit arithmetic, whose divisions by
// constants are cheap: the interpreter takes dates apart on every run.
CivilDate civil_from_1970(int64_t days) {
  constexpr int64_t kShiftedEras = 25;
  const auto z = static_cast<uint32_t>(days + 719468 + kShiftedEras * 146097);
  const uint32_t era = z / 146097;
  const uint32_t day_of_era = z - era * 146097;  // 0 to 146096
  const uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const uint32_t mp = (5 * day_of_year + 2) / 153;  // month from March, 0 to 11
  const auto day = static_cast<int32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int64_t>(year_of_era) + (static_cast<int64_t>(era) - kShiftedEras) * 400 + (month <= 2 ? 1 : 0),
          month, day};
}

std::string_view trimmed(std::string_view text) {
  size_t from = 0, to = text.size();
  while (from < to && text[from] == ' ') ++from;
  while (to > from && text[to - 1] == ' ') --to;
  return text.substr(from, to - from);
}

std::string upper_trimmed(std::string_view text) {
  std::string s(trimmed(text));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Whether the text, without surrounding blanks, is one of the upper-case
// names, in any case: the interval functions read their names on every
// run, so without building a string.
bool names_one_of(std::string_view text, std::initializer_list<std::string_view> names) {
  const std::string_view t = trimmed(text);
  for (std::string_view name : names) {
    if (name.size() != t.size()) continue;
    bool same = true;
    for (size_t k = 0; k < t.size() && same; ++k)
      same = (t[k] >= 'a' && t[k] <= 'z' ? static_cast<char>(t[k] - 'a' + 'A') : t[k]) == name[k];
    if (same) return true;
  }
  return false;
}

int32_t months_per_interval(DateInterval interval) {
  return interval == DateInterval::kMonth ? 1 : interval == DateInterval::kQuarter ? 3 : 12;
}

// The number of the month-based interval that holds `date`, counted from
// the interval that begins in January of year 0.
int64_t month_interval_index(DateInterval interval, int64_t date) {
  const CivilDate c = civil_from_date(date);
  return floor_div(c.year * 12 + c.month - 1, months_per_interval(interval));
}

// The first day of month number `months` (counted from January of year 0).
std::optional<int64_t> first_of_month(int64_t months) {
  const int64_t year = floor_div(months, 12);
  if (year < kFirstYear || year > kLastYear) return std::nullopt;
  return date_from_civil(year, static_cast<int32_t>(months - year * 12 + 1), 1);
}

// Digits from text[*at]: at least `least`, at most `most`.
std::optional<int64_t> read_digits(std::string_view text, size_t* at, size_t least, size_t most) {
  size_t k = *at;
  int64_t value = 0;
  while (k < text.size() && k - *at < most && std::isdigit(static_cast<unsigned char>(text[k])))
    value = value * 10 + (text[k++] - '0');
  if (k - *at < least) return std::nullopt;
  *at = k;
  return value;
}

std::optional<int64_t> read_date(std::string_view text, size_t* at) {
  static const std::array<const char*, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::optional<int64_t> day = read_digits(text, at, 1, 2);
  if (!day || *at + 3 > text.size()) return std::nullopt;
  int32_t month = 0;
  for (int32_t m = 0; m < 12; ++m)
    if (text.substr(*at, 3) == kMonths[static_cast<size_t>(m)]) month = m + 1;
  if (month == 0) return std::nullopt;
  *at += 3;
  const size_t year_from = *at;
  std::optional<int64_t> year = read_digits(text, at, 2, 4);
  if (!year || *at - year_from == 3) return std::nullopt;
  if (*at - year_from == 2) year = four_digit_year(*year);
  return date_from_civil(*year, month, static_cast<int32_t>(*day));
}

std::optional<double> read_time(std::string_view text, size_t* at) {
  const std::optional<int64_t> hours = read_digits(text, at, 1, 2);
  if (!hours || *at >= text.size() || text[*at] != ':') return std::nullopt;
  ++*at;
  const std::optional<int64_t> minutes = read_digits(text, at, 2, 2);
  if (!minutes || *minutes > 59) return std::nullopt;
  double seconds = 0;
  if (*at < text.size() && text[*at] == ':') {
    ++*at;
    const size_t from = *at;
    const std::optional<int64_t> whole = read_digits(text, at, 2, 2);
    if (!whole || *whole > 59) return std::nullopt;
    if (*at < text.size() && text[*at] == '.') {
      ++*at;
      if (!read_digits(text, at, 1, 9)) return std::nullopt;
    }
    seconds = std::strtod(std::string(text.substr(from, *at - from)).c_str(), nullptr);
  }
  return static_cast<double>(*hours * 3600 + *minutes * 60) + seconds;
}

}  // namespace

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t days_in_month(int64_t year, int32_t month) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::optional<int64_t> date_from_civil(int64_t year, int32_t month, int32_t day) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    return std::nullopt;
  return days_from_1970(year, month, day) + kDaysFrom1960To1970;
}

CivilDate civil_from_date(int64_t date) { return civil_from_1970(date - kDaysFrom1960To1970); }

int32_t weekday_of(int64_t date) { return static_cast<int32_t>(date - floor_div(date + 5, 7) * 7 + 5) + 1; }

std::optional<DateInterval> parse_date_interval(std::string_view text) {
  if (names_one_of(text, {"DAY"})) return DateInterval::kDay;
  if (names_one_of(text, {"WEEK"})) return DateInterval::kWeek;
  if (names_one_of(text, {"MONTH"})) return DateInterval::kMonth;
  if (names_one_of(text, {"QTR"})) return DateInterval::kQuarter;
  if (names_one_of(text, {"YEAR"})) return DateInterval::kYear;
  return std::nullopt;
}

std::optional<DateAlignment> parse_date_alignment(std::string_view text) {
  if (names_one_of(text, {"B", "BEGINNING"})) return DateAlignment::kBeginning;
  if (names_one_of(text, {"M", "MIDDLE"})) return DateAlignment::kMiddle;
  if (names_one_of(text, {"E", "END"})) return DateAlignment::kEnd;
  if (names_one_of(text, {"S", "SAME", "SAMEDAY"})) return DateAlignment::kSameDay;
  return std::nullopt;
}

bool is_actual_basis(std::string_view text) { return names_one_of(text, {"ACT/ACT", "ACTUAL"}); }

int64_t count_intervals(DateInterval interval, int64_t from, int64_t to) {
  switch (interval) {
    case DateInterval::kDay:
      return to - from;
    case DateInterval::kWeek:
      return floor_div(to - kFirstSunday, 7) - floor_div(from - kFirstSunday, 7);
    default:
      return month_interval_index(interval, to) - month_interval_index(interval, from);
  }
}

std::optional<int64_t> advance_date(DateInterval interval, int64_t date, int64_t count, DateAlignment alignment) {
  if (count > kMostIntervals || count < -kMostIntervals) return std::nullopt;
  std::optional<int64_t> result;
  if (interval == DateInterval::kDay) {
    result = date + count;
  } else if (interval == DateInterval::kWeek) {
    const int64_t sunday = kFirstSunday + 7 * (floor_div(date - kFirstSunday, 7) + count);
    switch (alignment) {
      case DateAlignment::kBeginning: result = sunday; break;
      case DateAlignment::kMiddle: result = sunday + 3; break;
      case DateAlignment::kEnd: result = sunday + 6; break;
      case DateAlignment::kSameDay: result = date + 7 * count; break;
    }
  } else {
    const int32_t months = months_per_interval(interval);
    const int64_t first_month = (month_interval_index(interval, date) + count) * months;
    const std::optional<int64_t> first = first_of_month(first_month);
    const std::optional<int64_t> next = first_of_month(first_month + months);
    if (!first) return std::nullopt;
    // The last interval of year 9999 ends on 31 December 9999.
    const int64_t last = next ? *next - 1 : *first + (interval == DateInterval::kYear ? 364 : 30);
    switch (alignment) {
      case DateAlignment::kBeginning: result = first; break;
      case DateAlignment::kMiddle: result = floor_div(*first + last, 2); break;
      case DateAlignment::kEnd: result = last; break;
      case DateAlignment::kSameDay: {
        // The same month within the interval and the same day of the month,
        // cut back to the month's last day (31 January plus a month is the
        // last day of February).
        const CivilDate c = civil_from_date(date);
        const int64_t month = first_month + (c.month - 1) % months;
        const int64_t year = floor_div(month, 12);
        const auto m = static_cast<int32_t>(month - year * 12 + 1);
        result = date_from_civil(year, m, std::min(c.day, days_in_month(year, m)));
        break;
      }
    }
  }
  static const int64_t first = days_from_1970(kFirstYear, 1, 1) + kDaysFrom1960To1970;
  static const int64_t last = days_from_1970(kLastYear, 12, 31) + kDaysFrom1960To1970;
  if (!result || *result < first || *result > last) return std::nullopt;
  return result;
}

double actual_year_difference(int64_t from, int64_t to) {
  if (from > to) return -actual_year_difference(to, from);
  const CivilDate a = civil_from_date(from);
  const CivilDate b = civil_from_date(to);
  auto year_days = [](int64_t year) { return is_leap_year(year) ? 366.0 : 365.0; };
  if (a.year == b.year) return static_cast<double>(to - from) / year_days(a.year);
  const int64_t end_of_first = days_from_1970(a.year + 1, 1, 1) + kDaysFrom1960To1970;
  const int64_t start_of_last = days_from_1970(b.year, 1, 1) + kDaysFrom1960To1970;
  return static_cast<double>(end_of_first - from) / year_days(a.year) + static_cast<double>(b.year - a.year - 1) +
         static_cast<double>(to - start_of_last) / year_days(b.year);
}

int64_t four_digit_year(int64_t year) {
  if (year < 0 || year > 99) return year;
  const int64_t century = kYearCutoff / 100 * 100;
  return year >= kYearCutoff % 100 ? century + year : century + 100 + year;
}

std::optional<double> date_literal_value(std::string_view text) {
  const std::string s = upper_trimmed(text);
  size_t at = 0;
  const std::optional<int64_t> date = read_date(s, &at);
  if (!date || at != s.size()) return std::nullopt;
  return static_cast<double>(*date);
}

std::optional<double> time_literal_value(std::string_view text) {
  const std::string s = upper_trimmed(text);
  size_t at = 0;
  const std::optional<double> time = read_time(s, &at);
  if (!time || at != s.size()) return std::nullopt;
  return time;
}

std::optional<double> datetime_literal_value(std::string_view text) {
  const std::string s = upper_trimmed(text);
  size_t at = 0;
  const std::optional<int64_t> date = read_date(s, &at);
  if (!date || at >= s.size() || s[at] != ':') return std::nullopt;
  ++at;
  const std::optional<double> time = read_time(s, &at);
  if (!time || at != s.size()) return std::nullopt;
  return static_cast<double>(*date * kSecondsPerDay) + *time;
}

}  // namespace rt
