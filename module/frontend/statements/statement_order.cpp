#include "frontend/statements/statement_order.h"

#include <cstring>

#include "frontend/ground/messages.h"
#include "frontend/statements/statement_in_process.h"
#include "frontend/statements/statement_names.h"
#include "host/host_entries.h"

namespace {

struct CountedStatement {
  const char* literal;  // compared with the leading characters of the name
  const char* name;     // the name the warning gives
};

// STRAT also counts STRATUM, FREQ also FREQUENCY.
constexpr CountedStatement kFirstOnly[] = {
    {"MODEL ", "MODEL"},   {"STRAT", "STRATA"},      {"FREQ", "FREQ"},   {"WEIGHT ", "WEIGHT"},
    {"OUTPUT ", "OUTPUT"}, {"BASELINE ", "BASELINE"}, {"BAYES ", "BAYES"},
};

}  // namespace

const StatementNode* first_statement_named(const StatementNode* first, const char* literal) {
  for (const StatementNode* node = first; node != nullptr; node = node->next)
    if (node->kind == kStatementProcedure && statement_name_is(node, literal)) return node;
  return nullptr;
}

// The warning names the line of the first statement that is not used.
void report_repeated_statements(const StatementNode* first) {
  for (const CountedStatement& counted : kFirstOnly) {
    int32_t count = 0;
    const StatementNode* second = nullptr;
    for (const StatementNode* node = first; node != nullptr; node = node->next) {
      if (node->kind != kStatementProcedure || !statement_name_is(node, counted.literal)) continue;
      if (++count == 2) second = node;
    }
    if (count < 2) continue;
    const StatementInProcess in_process(second);
    host_write_message(kCatalogueProcedure, kMessageRepeatedStatement, count,
                       static_cast<int32_t>(std::strlen(counted.name)), counted.name);
  }
}
