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
  // The host record points back at the binding: it stays where it is made.
  VariableListBinding(const VariableListBinding&) = delete;
  VariableListBinding& operator=(const VariableListBinding&) = delete;

  VariableList* record() { return &record_.list; }
  InputDataSet* owner() const { return owner_; }
  bool ended() const { return ended_; }
  // Whether a read copies into the list: it has variables bound to an address.
  bool copies_on_read() const { return address_bindings_ > 0; }

  // Binds variable `number` (1-based); the reason when the binding cannot be made.
  std::string define(int number, int64_t position, void* address, int length, int32_t type);
  // Ends the list; from then on it offers its direct copy.
  void end();

  // Copies the current observation: into the bound addresses, and, when `row`
  // is given, into the row at the positions of the variables bound by position.
  void copy_current(char* row) const;
  // Whether copy_rows can copy the list into rows of `stride` bytes: the
  // list is ended and every variable is a raw number bound to a position
  // of the row, inside it.
  bool copies_rows_of(int64_t stride) const;
  // Copies observations [first, first + count) (0-based, of the whole
  // table) into rows `stride` bytes apart from `rows`, each as copy_current
  // copies the current observation into its row. Reads nothing but the
  // columns, so calls on disjoint rows may run side by side.
  void copy_rows(int64_t first, int64_t count, char* rows, int64_t stride) const;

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

  // The list's host record and the binding it belongs to. The record comes
  // first, so that the direct copy finds the binding from the record the
  // caller hands it, without a look-up per observation.
  struct Record {
    VariableList list;
    const VariableListBinding* binding;
  };
  // The direct copy: copy_current into the record's row.
  static HostStatus direct_copy(VariableList* list);

  // One step of the copy, made when the list is ended: a run of raw
  // numeric values whose columns lie the same distance apart in memory
  // and whose targets follow each other (in the lists of the passes over
  // the data, most of the list in one run), or one value the data set
  // converts.
  struct CopyStep {
    const double* first;   // the run's first column; null for a converted value
    intptr_t column_step;  // bytes from one column of the run to the next
    char* address;         // the run's first target: this address, or the row at `position`
    int64_t position;
    int count;             // values in the run (1 for a converted value)
    const Binding* converted;
  };
  // Whether the raw number `b` continues the run `step`: bound the same
  // way right after it, its column as far from the last as each before.
  static bool continues_run(const CopyStep& step, const Binding& b);
  void make_copy_steps();
  static void copy_run(const CopyStep& step, int64_t current, char* target, bool fetch_ahead);

  Record record_{};
  InputDataSet* owner_;
  int capacity_;
  bool ended_ = false;
  // Bindings to an address: without them a read that hands over no row
  // has nothing to copy.
  int address_bindings_ = 0;
  std::vector<Binding> bindings_;
  std::vector<CopyStep> steps_;
};

}  // namespace rt
