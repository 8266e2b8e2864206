// Variable lists against a data set's variables: names, numbered ranges
// (x1-x5), positional ranges (a--c, a-NUMERIC-c, a-CHARACTER-c), prefix
// lists (x:) and the numeric or character variables as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grammar_descriptor.h"
#include "statements/step_data_sets.h"

namespace rt {

// The variable's number (1-based, in data-set order), or 0. Names compare
// without regard to case.
int find_variable(const std::vector<DataSetVariable>& variables, const std::string& name);

struct VariableExpansion {
  std::vector<int> numbers;  // 1-based, in list order
  std::string error;         // why there are none
};

// Expands a range or list of the given form; `second` is empty for the
// prefix and whole-set forms.
VariableExpansion expand_variables(const std::vector<DataSetVariable>& variables, VariableRangeForm form,
                                   const std::string& first, const std::string& second);

// The names of a numbered range (x1-x5) without a data set.
std::vector<std::string> numbered_range_names(const std::string& first, const std::string& second,
                                              std::string* error);

}  // namespace rt
