/*
 * Keeps rows of doubles back to back in one vector and serves them through C-style operation
 * tables. describe() sets the row width and empties the store, reserve() and append() fill it, and
 * the reader obtained through query_output() then hands out pointers into the vector, a block at a
 * time. Those pointers hold only until the vector is cleared or reallocated, so rows are to be
 * read after the last append().
 */
#include "extensions/sample_rows.h"

#include <algorithm>
#include <string_view>

#include "host/host_memory_guard.h"
#include "host/service_status.h"
#include "memory/machine_memory.h"

namespace rt {
namespace {

constexpr char kTitle[] = "Posterior Sample";
// The rows a fetch makes current at most.
constexpr int64_t kRowsPerBlock = 256;

}  // namespace

// Both records point back at this object. A copied object's handles would lead to the original's
// rows, hence the deleted copy operations.
SampleRows::SampleRows() {
  static const SamplerOutputOperations kOutput{memory_guarded<&SampleRows::query_output>};
  static const SampleReaderOperations kReader{memory_guarded<&SampleRows::query_reader>,
                                              memory_guarded<&SampleRows::fetch_rows>};
  output_.ops.title = kTitle;
  output_.ops.operations = &kOutput;
  output_.rows = this;
  reader_.ops.operations = &kReader;
  reader_.rows = this;
}

void SampleRows::describe(const ParameterNameEntry* names, int32_t count, bool extra_values) {
  const int32_t total = 1 + count + (extra_values ? 2 : 0);
  // Reserved whole, so that no column's text moves while the others are
  // added.
  texts_.clear();
  // Two strings go in per column. A short string may keep its characters inside the string object
  // itself, so a reallocation would leave the stored c_str() pointers dangling.
  texts_.reserve(2 * static_cast<size_t>(total));
  columns_.assign(static_cast<size_t>(total), SamplerColumn{});
  const auto add = [&](int32_t i, std::string_view name, std::string_view label) {
    texts_.emplace_back(name);
    const std::string& n = texts_.back();
    texts_.emplace_back(label);
    const std::string& l = texts_.back();
    SamplerColumn& c = columns_[static_cast<size_t>(i)];
    c.name = n.c_str();
    c.name_length = static_cast<int32_t>(n.size());
    c.label = l.c_str();
    c.label_length = static_cast<int32_t>(l.size());
    c.type = kSamplerColumnNumeric;
    c.width = 8;
    c.row_offset = 8 * static_cast<int64_t>(i);
    // The links are addresses inside columns_, which was given its full size above and must not
    // grow afterwards. Three parameters with the extra values make six columns at offsets 0 to 40,
    // in rows of 48 bytes.
    c.next = i + 1 < total ? &columns_[static_cast<size_t>(i) + 1] : nullptr;
  };
  add(0, "Iteration", "Iteration");
  for (int32_t j = 0; j < count; ++j) {
    const std::string_view name(names[j].text, static_cast<size_t>(std::max(names[j].length, 0)));
    add(1 + j, name, name);
  }
  if (extra_values) {
    add(1 + count, "LogLike", "Log Likelihood");
    add(2 + count, "LogPost", "Log Posterior Density");
  }
  row_doubles_ = total;
  values_.clear();
  output_.ops.columns = columns_.data();
  output_.ops.has_sample = 0;
}

bool SampleRows::reserve(int64_t rows) {
  const uint64_t largest = physical_memory_bytes() / sizeof(double);
  // Dividing the limit instead of multiplying the rows keeps the test from overflowing. With six
  // doubles to a row and room for 600, 100 rows pass and 101 are refused.
  if (rows < 0 || static_cast<uint64_t>(rows) > largest / static_cast<uint64_t>(row_doubles_)) return false;
  values_.reserve(static_cast<size_t>(rows * row_doubles_));
  return true;
}

void SampleRows::append(const double* row) {
  values_.insert(values_.end(), row, row + row_doubles_);
  output_.ops.has_sample = 1;
}

HostStatus SampleRows::query_output(SamplerOutput* output, int32_t code, void* out, int64_t) {
  if (output == nullptr || out == nullptr || code != kSampleQueryReader) return kStatusInvalidArgument;
  SampleRows* rows = reinterpret_cast<OutputRecord*>(output)->rows;
  // There is one reader per output, so asking for it again also drops the current block of whoever
  // asked before.
  rows->reader_.block.rows = nullptr;
  *static_cast<SampleReader**>(out) = &rows->reader_.ops;
  return kStatusOk;
}

HostStatus SampleRows::query_reader(SampleReader* reader, int32_t code, void* out, int64_t) {
  if (reader == nullptr || out == nullptr) return kStatusInvalidArgument;
  auto* record = reinterpret_cast<ReaderRecord*>(reader);
  switch (code) {
    // The block's address stays the same for the reader's life; fetch_rows() changes what it
    // points to.
    case kSampleQueryReader: *static_cast<SampleRowBlock**>(out) = &record->block; return kStatusOk;
    case kSampleQueryRowBytes: *static_cast<int64_t*>(out) = 8 * record->rows->row_doubles_; return kStatusOk;
    default: return kStatusInvalidArgument;
  }
}

int64_t SampleRows::fetch_rows(SampleReader* reader, int64_t first) {
  if (reader == nullptr) return 0;
  auto* record = reinterpret_cast<ReaderRecord*>(reader);
  const SampleRows* rows = record->rows;
  if (first < 0 || first >= rows->row_count()) return 0;
  record->block.rows = reinterpret_cast<const char*>(rows->row(first));
  // With 600 rows, fetches at 0, 256 and 512 return 256, 256 and 88, and a fetch at 600 returns 0,
  // which ends a reading loop.
  return std::min(kRowsPerBlock, rows->row_count() - first);
}

}  // namespace rt
