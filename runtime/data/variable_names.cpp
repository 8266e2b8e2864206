/*
 * Checks and compares names. Each check returns an empty string for a valid name, else a phrase
 * that completes a sentence such as "it is empty". check_variable_name handles what the rules
 * share, emptiness and length, before the character tests of the rule; check_data_set_name_part is
 * the same path with the rule fixed.
 */
#include "data/variable_names.h"

#include <cctype>

#include "variable_entry.h"

namespace rt {
namespace {

bool is_name_start(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool is_name_char(unsigned char c) { return std::isalnum(c) || c == '_'; }

// Reads name[0], so the name must not be empty; check_variable_name sees to that before it calls.
std::string check_v7(std::string_view name) {
  if (!is_name_start(static_cast<unsigned char>(name[0])))
    return "does not start with a letter or an underscore";
  for (unsigned char c : name) {
    if (is_name_char(c)) continue;
    // A byte of a character beyond ASCII is no character of its own to name.
    if (c < 0x80 && std::isprint(c))
      return std::string("holds the character \"") + static_cast<char>(c) + "\", not a letter, digit or underscore";
    return "holds a character other than letters, digits and underscores";
  }
  return {};
}

}  // namespace

// Leaves *rule untouched when the text names no rule. Case is ignored, so "upcase" works too.
bool parse_name_rule(std::string_view text, NameRule* rule) {
  const std::string upper = upper_case(std::string(text));
  if (upper == "V7") *rule = NameRule::kV7;
  else if (upper == "UPCASE") *rule = NameRule::kUpcase;
  else if (upper == "ANY") *rule = NameRule::kAny;
  else return false;
  return true;
}

std::string check_variable_name(std::string_view name, NameRule rule) {
  if (name.empty()) return "is empty";
  if (name.size() > static_cast<size_t>(kMaxVariableNameLength))
    return "is longer than " + std::to_string(kMaxVariableNameLength) + " characters";
  // kUpcase accepts lower-case letters as well: upper-casing is left to the caller, as
  // load_data_table does it.
  if (rule != NameRule::kAny) return check_v7(name);
  bool only_blanks = true;
  // Bytes of 0x80 and above pass, so names beyond ASCII are valid here, though the length limit
  // counts their bytes.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (c != ' ') only_blanks = false;
  }
  return only_blanks ? "is blank" : "";
}

std::string check_data_set_name_part(std::string_view name) { return check_variable_name(name, NameRule::kV7); }

bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace rt
