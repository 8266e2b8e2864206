/*
 * Walks both blocks in parallel, one ID variable at a time; the first difference decides the
 * order.
 */
#include "dataprep/id_values.h"

#include <cstring>

#include "frontend/ground/procedure_state.h"
#include "missing_values.h"
#include "variable_entry.h"

int32_t compare_id_values(const StepSettings* settings, const char* a, const char* b) {
  int32_t offset = 0;
  for (int32_t k = 0; k < settings->id_var_count; ++k) {
    const IdVariable& id = settings->id_vars[k];
    if (id.variable->type == kVariableNumeric) {
      double x = 0, y = 0;
      // Copied out because a char buffer need not be aligned for a double.
      std::memcpy(&x, a + offset, 8);
      std::memcpy(&y, b + offset, 8);
      // Missing against 3 gives -1; two missing values tie and the next variable decides.
      if (is_missing(x) != is_missing(y)) return is_missing(x) ? -1 : 1;
      if (!is_missing(x) && x != y) return x < y ? -1 : 1;
    } else if (const int c = std::memcmp(a + offset, b + offset, static_cast<size_t>(id.variable->length)); c != 0) {
      return c < 0 ? -1 : 1;
    }
    // Steps by the padded word, not the length compared.
    offset += id.word;
  }
  return 0;
}
