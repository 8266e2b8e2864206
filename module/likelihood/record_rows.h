// The row z of a risk-set record over which an evaluation's derivatives
// run, and the record's linear predictor eta = OFFSET + z'point:
//   - every design column: z is the record's design row itself;
//   - a subset of the design columns: z gathers them in the subset's order
//     (the other columns count with coefficient 0);
//   - with the frailties of a RANDOM statement: the fixed columns (every
//     design column or a subset) followed by one indicator per frailty, 1
//     for the record's own and 0 for the others.
#pragma once

#include <cstdint>

#include "dataprep/risk_set_records.h"
#include "numeric/vector_kernels.h"

// Chooses the constructor of the value-only frailty rows.
struct FrailtyAsOffset {};

class RecordRows {
 public:
  // All `count` design columns of the record, read in place.
  RecordRows(const RiskSetRecord& layout, int32_t count) : layout_(layout), fixed_count_(count) {}
  // The design columns `columns` (ascending), gathered into `row`.
  RecordRows(const RiskSetRecord& layout, int32_t count, const int32_t* columns, double* row)
      : layout_(layout), fixed_count_(count), columns_(columns), row_(row) {}
  // The `count` fixed columns (`columns`, or every design column when
  // null) and `frailties` indicators, gathered into `row` (count +
  // frailties doubles, zeroed); `frailty_of_level` maps a record's RANDOM
  // level to its frailty.
  RecordRows(const RiskSetRecord& layout, int32_t count, const int32_t* columns, int32_t frailties,
             const int32_t* frailty_of_level, double* row)
      : layout_(layout),
        fixed_count_(count),
        columns_(columns),
        row_(row),
        frailty_count_(frailties),
        frailty_of_level_(frailty_of_level) {}

  // The fixed columns (`columns`, or every design column when null)
  // gathered into `row` (count doubles); eta = OFFSET + z'point +
  // point[count + f], f the record's frailty by `frailty_of_level`.
  RecordRows(const RiskSetRecord& layout, int32_t count, const int32_t* columns, const int32_t* frailty_of_level,
             double* row, FrailtyAsOffset)
      : layout_(layout),
        fixed_count_(count),
        columns_(columns),
        row_(row),
        frailty_of_level_(frailty_of_level),
        frailty_offset_(true) {}

  int32_t length() const { return fixed_count_ + frailty_count_; }
  // Whether row_of hands out the record's own values (every design column).
  bool in_place() const { return row_ == nullptr; }
  const RiskSetRecord& layout() const { return layout_; }

  // The record's row, valid until the next call.
  const double* row_of(const double* record) {
    const double* design = record + layout_.values;
    if (row_ == nullptr) return design;
    for (int32_t i = 0; i < fixed_count_; ++i) row_[i] = design[columns_ != nullptr ? columns_[i] : i];
    if (frailty_count_ > 0) {
      row_[fixed_count_ + indicator_] = 0.0;
      indicator_ = frailty_of_level_[static_cast<int32_t>(record[layout_.random_level])];
      row_[fixed_count_ + indicator_] = 1.0;
    } else if (frailty_offset_) {
      indicator_ = frailty_of_level_[static_cast<int32_t>(record[layout_.random_level])];
    }
    return row_;
  }

  // eta of a record whose row is z (the record row_of was last given).
  double linear_predictor(const double* record, const double* z, const double* point) const {
    const double frailty = frailty_offset_ ? point[fixed_count_ + indicator_] : 0.0;
    return record_offset_value(layout_, record) + dot_product(z, point, length()) + frailty;
  }

 private:
  const RiskSetRecord& layout_;
  int32_t fixed_count_;
  const int32_t* columns_ = nullptr;
  double* row_ = nullptr;
  int32_t frailty_count_ = 0;
  const int32_t* frailty_of_level_ = nullptr;
  bool frailty_offset_ = false;
  int32_t indicator_ = 0;    // the frailty whose indicator is set in row_, or that enters eta
};
