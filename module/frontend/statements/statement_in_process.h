// Messages written while a statement is processed name its line: the host
// reads the statement from the parse record's current statement, which its
// parser leaves empty once the parse is over. A StatementInProcess marks a
// statement as the current one for the scope of its processing.
#pragma once

#include "host/step_records.h"
#include "parse_record.h"

class StatementInProcess {
 public:
  // The host only reads the statement it is given.
  explicit StatementInProcess(const StatementNode* node) : record_(current_step_context()->parse_record) {
    if (record_ != nullptr) record_->current_statement = const_cast<StatementNode*>(node);
  }
  ~StatementInProcess() {
    if (record_ != nullptr) record_->current_statement = nullptr;
  }
  StatementInProcess(const StatementInProcess&) = delete;
  StatementInProcess& operator=(const StatementInProcess&) = delete;

 private:
  ParseRecord* record_;
};
