#include "frontend/statements/class_coding.h"

#include "frontend/statements/option_slots.h"

bool class_coding_is_glm(const StatementNode* proc_statement) {
  const int32_t n = slot_integer_count(proc_statement, kClassParamSlot);
  return n > 0 && slot_integers(proc_statement, kClassParamSlot)[n - 1] == kClassParamGlmCode;
}
