/*
 * Turns variable lists into 1-based variable numbers. expand_variables chooses by form: a numbered
 * range is first spelled out by numbered_range_names and each name looked up, while the other
 * forms select by position, prefix or type in data-set order. Names compare without regard to case
 * throughout, and a failure comes back as error text with no numbers.
 */
#include "statements/variable_expansion.h"

#include <cctype>

namespace rt {
namespace {

// Longest numbered range a statement may name.
constexpr long kMaxRangeLength = 100000;

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A name equal to the prefix matches too: x: takes x as well as x1.
bool starts_with_name(const std::string& name, const std::string& prefix) {
  return name.size() >= prefix.size() && same_name(name.substr(0, prefix.size()), prefix);
}

// Splits "x12" into "x" and 12 with its digit count; false without digits.
bool split_numbered(const std::string& name, std::string* stem, long* number, size_t* digits) {
  size_t k = name.size();
  while (k > 0 && std::isdigit(static_cast<unsigned char>(name[k - 1]))) --k;
  // Refuses a name that ends in no digit, one that is all digits, and more than nine digits;
  // 999999999 still fits a 32-bit long, so stol cannot overflow.
  if (k == name.size() || k == 0 || name.size() - k > 9) return false;
  *stem = name.substr(0, k);
  *number = std::stol(name.substr(k));
  *digits = name.size() - k;
  return true;
}

}  // namespace

int find_variable(const std::vector<DataSetVariable>& variables, const std::string& name) {
  for (size_t k = 0; k < variables.size(); ++k)
    if (same_name(variables[k].name, name)) return static_cast<int>(k) + 1;
  return 0;
}

std::vector<std::string> numbered_range_names(const std::string& first, const std::string& second,
                                              std::string* error) {
  std::string stem1, stem2;
  long n1 = 0, n2 = 0;
  size_t digits1 = 0, digits2 = 0;
  if (!split_numbered(first, &stem1, &n1, &digits1) || !split_numbered(second, &stem2, &n2, &digits2) ||
      !same_name(stem1, stem2)) {
    *error = "the range " + first + "-" + second + " does not name numbered variables of one stem";
    return {};
  }
  // The difference is one less than the count: x1-x100000 gives 99999 and passes, x1-x100001 gives
  // 100000 and is refused.
  if (n2 < n1 || n2 - n1 >= kMaxRangeLength) {
    *error = "the range " + first + "-" + second + " must count upward and name at most 100000 variables";
    return {};
  }
  // Leading zeros of the first name give every name its width.
  size_t width = first[stem1.size()] == '0' ? digits1 : 0;
  std::vector<std::string> names;
  for (long n = n1; n <= n2; ++n) {
    std::string digits = std::to_string(n);
    // x08-x11 has width 2 and gives x08, x09, x10, x11; x8-x11 has width 0 and is not padded. The
    // stem is spelled as in the first name.
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    names.push_back(stem1 + digits);
  }
  return names;
}

VariableExpansion expand_variables(const std::vector<DataSetVariable>& variables, VariableRangeForm form,
                                   const std::string& first, const std::string& second) {
  VariableExpansion out;
  switch (form) {
    case kRangeNumbered:
      // A malformed range yields no names, so the loop is skipped and the error already written to
      // out.error is returned.
      for (const std::string& name : numbered_range_names(first, second, &out.error)) {
        int number = find_variable(variables, name);
        if (number == 0) {
          out.error = "variable " + name + " of the range " + first + "-" + second + " is not in the data set";
          // One absent name fails the whole range, so the numbers found before it are dropped.
          out.numbers.clear();
          return out;
        }
        out.numbers.push_back(number);
      }
      return out;
    case kRangePositional:
    case kRangeNumeric:
    case kRangeCharacter: {
      int a = find_variable(variables, first), b = find_variable(variables, second);
      if (a == 0 || b == 0) {
        out.error = "variable " + (a == 0 ? first : second) + " is not in the data set";
        return out;
      }
      if (b < a) {
        out.error = "variable " + second + " comes before " + first + " in the data set";
        return out;
      }
      // The two names only bound the stretch and are filtered by type like the rest: with a
      // numeric, b character and c numeric, a-NUMERIC-c gives 1 and 3, and b-NUMERIC-c gives only
      // 3.
      for (int k = a; k <= b; ++k)
        if (form == kRangePositional || variables[k - 1].numeric == (form == kRangeNumeric)) out.numbers.push_back(k);
      break;
    }
    case kRangePrefix:
      for (size_t k = 0; k < variables.size(); ++k)
        if (starts_with_name(variables[k].name, first)) out.numbers.push_back(static_cast<int>(k) + 1);
      break;
    case kRangeAllNumeric:
    case kRangeAllCharacter:
      for (size_t k = 0; k < variables.size(); ++k)
        if (variables[k].numeric == (form == kRangeAllNumeric)) out.numbers.push_back(static_cast<int>(k) + 1);
      break;
  }
  // Reached by the forms that select by position, prefix or type, where matching nothing is an
  // error; numbered ranges have returned already.
  if (out.numbers.empty() && out.error.empty()) out.error = "the variable list names no variable";
  return out;
}

}  // namespace rt
