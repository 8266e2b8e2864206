// What the Bayesian analysis's tables share: a parameter's name staged in
// the field their Parameter or Variable column reads, a name as the
// NUL-terminated name of a column, and the template of the parameters'
// columns.
#pragma once

#include <algorithm>
#include <cstring>

#include "frontend/ground/bayes_settings.h"
#include "host/text_routines.h"
#include "host_object.h"

inline constexpr char kGenericVariable[] = "GenericVariable";

inline void stage_name(BayesSettings* bayes, const ColumnNameRef& name) {
  copy_padded(name.text, name.length, bayes->parameter_text, bayes->parameter_text_width);
}

struct ColumnName {
  char text[kInstanceNameBufferSize] = {};
  explicit ColumnName(const ColumnNameRef& name) {
    std::memcpy(text, name.text, static_cast<size_t>(std::clamp(name.length, 0, kInstanceNameBufferSize - 1)));
  }
};
