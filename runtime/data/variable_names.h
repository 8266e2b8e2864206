// Variable names under the VALIDVARNAME rule, and name comparison (names
// match ignoring case).
#pragma once

#include <string>
#include <string_view>

#include "host/system_options.h"

namespace rt {

enum class NameRule {
  kV7,      // letters, digits and underscores, not starting with a digit; case kept
  kUpcase,  // as kV7, names shown upper-cased
  kAny,     // any printable characters but blanks-only
};

// The rule named by a VALIDVARNAME value ("V7", "UPCASE", "ANY"); false for
// another text.
bool parse_name_rule(std::string_view text, NameRule* rule);

// Empty when `name` is a valid variable name under the rule, else the reason.
std::string check_variable_name(std::string_view name, NameRule rule);

// Library and member names of data sets: the V7 rule always, so that a name
// can never hold a path separator, a dot or a leading dash.
std::string check_data_set_name_part(std::string_view name);

bool names_equal(std::string_view a, std::string_view b);

}  // namespace rt
