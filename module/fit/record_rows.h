// The row z of a risk-set record over which an evaluation's derivatives
// run, and the record's linear predictor eta = OFFSET + z'point:
//   - every design column: z is the record's design row itself;
//   - a subset of the design columns: z gathers them in the subset's order
//     (the other columns count with coefficient 0).
#pragma once

#include <cstdint>

#include "dataprep/risk_set_records.h"
#include "numeric/vector_kernels.h"

class RecordRows {
 public:
  // All `count` design columns of the record, read in place.
  RecordRows(const RiskSetRecord& layout, int32_t count) : layout_(layout), fixed_count_(count) {}
  // The design columns `columns` (ascending), gathered into `row`.
  RecordRows(const RiskSetRecord& layout, int32_t count, const int32_t* columns, double* row)
      : layout_(layout), fixed_count_(count), columns_(columns), row_(row) {}

  int32_t length() const { return fixed_count_; }
  // Whether row_of hands out the record's own values (every design column).
  bool in_place() const { return row_ == nullptr; }
  const RiskSetRecord& layout() const { return layout_; }

  // The record's row, valid until the next call.
  const double* row_of(const double* record) {
    const double* design = record + layout_.values;
    if (row_ == nullptr) return design;
    for (int32_t i = 0; i < fixed_count_; ++i) row_[i] = design[columns_[i]];
    return row_;
  }

  // eta of a record whose row is z.
  double linear_predictor(const double* record, const double* z, const double* point) const {
    return record_offset_value(layout_, record) + dot_product(z, point, length());
  }

 private:
  const RiskSetRecord& layout_;
  int32_t fixed_count_;
  const int32_t* columns_ = nullptr;
  double* row_ = nullptr;
};
