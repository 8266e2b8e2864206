// The formatted text of one level of a CLASS variable, without its trailing
// blanks, as the constructed effects' columns, labels and tables show it.
#pragma once

#include <cstdint>

#include "design/description/design_model.h"

inline const char* class_level_text(const ClassVariable& c, int32_t level, int32_t* length) {
  *length = c.level_lengths[level];
  return c.level_texts[level];
}
