// One variable list of an input data set: variables bound to an address in
// the caller's memory or to a byte position of a row the caller hands over
// later, each in raw or formatted form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_set.h"

namespace rt {

class InputDataSet;

class VariableListBinding {
 public:
  VariableListBinding(InputDataSet* owner, int capacity);

  VariableList* record() { return &record_; }
  InputDataSet* owner() const { return owner_; }
  bool ended() const { return ended_; }

  // Binds variable `number` (1-based); the reason when the binding cannot be made.
  std::string define(int number, int64_t position, void* address, int length, int32_t type);
  void end() { ended_ = true; }

  // Copies the current observation: into the bound addresses, and, when `row`
  // is given, into the row at the positions of the variables bound by position.
  void copy_current(char* row) const;

 private:
  struct Binding {
    // The values of a numeric variable bound raw, copied straight from the
    // data set's column (which stays in place while the data set is open);
    // null for values the data set converts.
    const double* column;
    char* address;
    int64_t position;
    int variable;  // 0-based
    int length;
    int32_t type;
  };

  VariableList record_{};
  InputDataSet* owner_;
  int capacity_;
  bool ended_ = false;
  // Bindings to an address: without them a read that hands over no row
  // has nothing to copy.
  int address_bindings_ = 0;
  std::vector<Binding> bindings_;
};

}  // namespace rt
