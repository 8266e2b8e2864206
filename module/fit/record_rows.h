// The row z of a risk-set record over which an evaluation's derivatives
// run, and the record's linear predictor eta = OFFSET + z'point:
//   - every design column: z is the record's design row itself;
//   - a subset of the design columns: z gathers them in the subset's order
//     (the other columns count with coefficient 0);
//   - with random effects: z is the fixed columns (all, or a subset) then
//     one indicator per random effect, 1 at the record's own.
#pragma once

#include <cassert>
#include <cstdint>

#include "dataprep/risk_set_records.h"
#include "numeric/vector_kernels.h"

class RecordRows {
 public:
  // All `count` design columns of the record, read in place.
  RecordRows(const RiskSetRecord& layout, int32_t count) : layout_(layout), fixed_count_(count) {}
  // The design columns `columns` (ascending), then `random_count` random
  // effects numbered by `level_index` from the record's random-effect key,
  // gathered into `row`.
  RecordRows(const RiskSetRecord& layout, int32_t fixed_count, const int32_t* columns, int32_t random_count,
             const int32_t* level_index, double* row)
      : layout_(layout),
        fixed_count_(fixed_count),
        columns_(columns),
        random_count_(random_count),
        level_index_(level_index),
        row_(row) {
    for (int32_t i = 0; i < random_count; ++i) row_[fixed_count + i] = 0.0;
  }

  int32_t length() const { return fixed_count_ + random_count_; }
  const RiskSetRecord& layout() const { return layout_; }

  // The record's row, valid until the next call.
  const double* row_of(const double* record) {
    const double* design = record + layout_.values;
    if (row_ == nullptr) return design;
    for (int32_t i = 0; i < fixed_count_; ++i) row_[i] = design[columns_ != nullptr ? columns_[i] : i];
    if (random_count_ > 0) {
      if (last_level_ >= 0) row_[fixed_count_ + last_level_] = 0.0;
      const double key = record[layout_.random_level];
      last_level_ = level_index_[static_cast<int32_t>(key)];
      assert(last_level_ >= 0 && last_level_ < random_count_);
      row_[fixed_count_ + last_level_] = 1.0;
    }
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
  int32_t random_count_ = 0;
  const int32_t* level_index_ = nullptr;
  double* row_ = nullptr;
  int32_t last_level_ = -1;
};
