#include "frontend/statements/integer_option.h"

#include <cmath>

#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "host/host_entries.h"

namespace {

// The open interval of doubles whose truncation is a 32-bit integer.
constexpr double kBelowSmallest = -2147483649.0;
constexpr double kAboveLargest = 2147483648.0;

}  // namespace

int32_t integer_value(double value, const char* option) {
  // Written so that a value that is not a number fails the test as well.
  if (!(value > kBelowSmallest && value < kAboveLargest)) {
    host_write_message(kCatalogueProcedure, kMessageOptionOutOfRange, option, value);
    host_end_step(kCodeStatementError, 0);
  }
  return static_cast<int32_t>(std::trunc(value));
}

int32_t integer_option(const StatementNode* node, int k, int32_t fallback, const char* option) {
  return integer_value(slot_number(node, k, fallback), option);
}
