/*
 * Parses OPTIONS statements and keeps the accepted values as text in one map, keyed by the
 * upper-case option name. apply_statement cuts a statement into names and values and hands each
 * pair to set, which checks the value and stores it in a normal form; text and number read the map
 * back. A value is checked before it is stored, so a refused one leaves the earlier setting in
 * place. NOTHREADS has no entry of its own but writes "0" under THREADS.
 */
#include "host/system_options.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "host/processor_count.h"

namespace rt {
namespace {

// The names values are stored under, hence no NOTHREADS. A new option needs an entry here and a
// branch in set, and a place in number's list if it is numeric.
const char* const kKnownOptions[] = {"THREADS", "CPUCOUNT", "VALIDVARNAME", "DEBUG", "LINESIZE", "DATAMEMORY"};

std::string machine_cpu_count() { return std::to_string(available_processors()); }

// Joins the pieces of an error text (appending piece by piece).
std::runtime_error option_error(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text.append(piece);
  return std::runtime_error(text);
}

// The value as a whole number from `low` to `high`, or nothing.
std::optional<long> whole_number_within(const std::string& value, long low, long high) {
  char* end = nullptr;
  const long n = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
  // The empty text is tested first because end is still null then. A text such as "12x" stops
  // strtol at the x and is refused; one too large for a long comes back as the largest long, which
  // the upper limits used here refuse.
  if (value.empty() || *end != '\0' || n < low || n > high) return std::nullopt;
  return n;
}

// A byte count: a whole number, or one followed by K, M or G (any case)
// for kilobytes, megabytes or gigabytes of 1024; nothing for any other text.
std::optional<double> byte_count(const std::string& value) {
  char* end = nullptr;
  // Asking for a leading digit refuses signs and blanks, which strtoll would accept, and ensures
  // that end is set whenever n is not negative.
  const long long n =
      value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) ? -1 : std::strtoll(value.c_str(), &end, 10);
  if (n < 0) return std::nullopt;
  // What follows the digits must be the unit and nothing else: "64m" gives 64 and "M", so 67108864
  // bytes, while "1.5G" leaves ".5G" and is refused.
  const std::string unit = upper_case(end);
  double scale = 1;
  if (unit == "K") scale = 1024.0;
  else if (unit == "M") scale = 1024.0 * 1024;
  else if (unit == "G") scale = 1024.0 * 1024 * 1024;
  else if (!unit.empty()) return std::nullopt;
  return static_cast<double>(n) * scale;
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string upper_case(std::string text) {
  // toupper is undefined for a negative char, hence the step through unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// These defaults do not pass through set, so they must already have the form it would store. DEBUG
// has no entry, which is how text tells that it is unset.
SystemOptions::SystemOptions()
    : values_{{"THREADS", std::string("1")},
              {"CPUCOUNT", machine_cpu_count()},
              {"VALIDVARNAME", std::string("V7")},
              {"LINESIZE", std::to_string(kDefaultLineSize)},
              {"DATAMEMORY", std::string("0")}} {}

bool SystemOptions::known(const std::string& name) const {
  const std::string upper = upper_case(name);
  for (const char* k : kKnownOptions)
    if (upper == k) return true;
  return false;
}

void SystemOptions::set(const std::string& name, const std::string& value) {
  const std::string option = upper_case(name);
  if (option == "THREADS" || option == "NOTHREADS") {
    if (!value.empty()) throw option_error({"the system option ", option, " takes no value"});
    // Both spellings share one key, so the last one given wins: "OPTIONS THREADS NOTHREADS" leaves
    // "0".
    values_["THREADS"] = std::string(option == "THREADS" ? "1" : "0");
  } else if (option == "CPUCOUNT") {
    const std::string v = upper_case(value);
    if (v == "ACTUAL") {
      // The processors are counted now and the number is stored, not the word ACTUAL.
      values_[option] = machine_cpu_count();
      return;
    }
    const std::optional<long> n = whole_number_within(value, 1, 1024);
    if (!n) throw option_error({"CPUCOUNT= must be ACTUAL or a whole number from 1 to 1024, not \"", value, "\""});
    // Storing the parsed number drops the spelling: "+08" is kept as "8".
    values_[option] = std::to_string(*n);
  } else if (option == "VALIDVARNAME") {
    const std::string v = upper_case(value);
    if (v != "V7" && v != "UPCASE" && v != "ANY")
      throw option_error({"VALIDVARNAME= must be V7, UPCASE or ANY, not \"", value, "\""});
    values_[option] = v;
  } else if (option == "DEBUG") {
    // Kept as written, in its own case; an empty text counts as set.
    values_[option] = value;
  } else if (option == "LINESIZE") {
    const std::optional<long> n = whole_number_within(value, kSmallestLineSize, kLargestLineSize);
    if (!n)
      throw option_error({"LINESIZE= must be a whole number from ", std::to_string(kSmallestLineSize), " to ",
                          std::to_string(kLargestLineSize), ", not \"", value, "\""});
    values_[option] = std::to_string(*n);
  } else if (option == "DATAMEMORY") {
    const std::optional<double> bytes = byte_count(value);
    if (!bytes)
      throw option_error({"DATAMEMORY= must be a number of bytes, or of kilobytes, megabytes or gigabytes "
                          "written with K, M or G (0: half of the memory of the run), not \"", value, "\""});
    values_[option] = std::to_string(static_cast<long long>(*bytes));
  } else {
    throw option_error({"unknown system option ", option,
                        " (known: THREADS, NOTHREADS, CPUCOUNT=, VALIDVARNAME=, DEBUG=, LINESIZE=, DATAMEMORY=)"});
  }
}

void SystemOptions::apply_statement(const std::string& statement) {
  const std::string& s = statement;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  // Returns an empty name without moving when no name starts here. The main loop must throw on
  // that, or it would never advance.
  auto read_name = [&] {
    const size_t start = i;
    while (i < s.size() && is_name_char(s[i])) ++i;
    return s.substr(start, i - start);
  };
  skip_blanks();
  if (upper_case(read_name()) != "OPTIONS") throw std::runtime_error("not an OPTIONS statement");
  for (;;) {
    skip_blanks();
    if (i >= s.size()) break;
    // For "options nothreads cpucount = 4 debug='a b'" the passes call set with nothreads and no
    // value, cpucount and 4, then debug and a b.
    const std::string name = read_name();
    if (name.empty())
      throw option_error({"unexpected character '", std::string_view(&s[i], 1), "' in an OPTIONS statement"});
    skip_blanks();
    std::string value;
    if (i < s.size() && s[i] == '=') {
      ++i;
      skip_blanks();
      if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
        const char quote = s[i++];
        // The value ends at the next quote of the same kind, so the other kind may stand inside
        // it.
        const size_t end = s.find(quote, i);
        if (end == std::string::npos) throw std::runtime_error("a quoted option value is not closed");
        value = s.substr(i, end - i);
        i = end + 1;
      } else {
        // Only white space ends an unquoted value, so the statement must come without its
        // semicolon: "LINESIZE=80;" would pass on "80;", which set refuses.
        const size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        value = s.substr(start, i - start);
      }
      // set cannot tell "THREADS=" from "THREADS", as both reach it with an empty value, so the
      // missing value is caught here.
      if (value.empty() && upper_case(name) != "DEBUG")
        throw option_error({"the system option ", upper_case(name), "= has no value"});
    }
    set(name, value);
  }
}

const std::string* SystemOptions::text(const std::string& name) const {
  // Map entries do not move, so setting other options leaves a returned pointer valid.
  auto it = values_.find(upper_case(name));
  return it == values_.end() ? nullptr : &it->second;
}

std::optional<double> SystemOptions::number(const std::string& name) const {
  const std::string option = upper_case(name);
  // strtod would turn a text such as "V7" into 0 instead of failing, so options that are not
  // numeric are turned away by name.
  if (option != "THREADS" && option != "CPUCOUNT" && option != "LINESIZE" && option != "DATAMEMORY")
    return std::nullopt;
  auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return std::strtod(it->second.c_str(), nullptr);
}

int SystemOptions::line_size() const {
  const std::optional<double> n = number("LINESIZE");
  // The constructor stores LINESIZE and no method erases an entry, so the number is there.
  assert(n.has_value());
  return static_cast<int>(*n);
}

}  // namespace rt
