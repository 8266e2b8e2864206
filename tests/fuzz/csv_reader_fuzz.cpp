// Fuzz target of the CSV reader and the data-set loader: any bytes give a
// table or a reason, never a crash; a table that loads has as many values
// in each column as it has observations; and the text read in small
// stretches on several threads gives exactly what it gives read whole
// (the same table, or the same error naming the same line). A malformed
// line found without holding the text is the one the loader names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "data/csv_reader.h"
#include "data/csv_shape_scan.h"
#include "data/data_table.h"

namespace {

bool same_tables(const rt::DataTableLoad& a, const rt::DataTableLoad& b) {
  if (a.error != b.error || a.warnings != b.warnings || a.notes != b.notes) return false;
  if (a.table.observation_count != b.table.observation_count) return false;
  if (a.table.variables.size() != b.table.variables.size()) return false;
  for (size_t i = 0; i < a.table.variables.size(); ++i) {
    const rt::DataVariable& x = a.table.variables[i];
    const rt::DataVariable& y = b.table.variables[i];
    if (x.name != y.name || x.type != y.type || x.length != y.length) return false;
    if (x.numbers.size() != y.numbers.size() || x.texts.size() != y.texts.size()) return false;
    for (size_t r = 0; r < x.numbers.size(); ++r)
      if (std::memcmp(&x.numbers[r], &y.numbers[r], sizeof(double)) != 0) return false;
    for (size_t r = 0; r < x.texts.size(); ++r)
      if (x.texts[r] != y.texts[r]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Stretches of 1 to 61 bytes, by the length of the text; one text in eight
  // is read on two threads.
  const size_t stretch = 1 + size % 61;
  const int threads = size % 8 == 0 ? 2 : 1;
  const rt::CsvText csv = rt::read_csv(text);
  for (const rt::CsvRecord& record : csv.records)
    if (record.fields.size() != csv.records.front().fields.size()) std::abort();
  const rt::CsvProblem malformed = rt::first_malformed_line(rt::TextSource(text), stretch);
  for (rt::NameRule rule : {rt::NameRule::kV7, rt::NameRule::kAny}) {
    const rt::DataTableLoad load = rt::load_data_table(text, rule);
    if (!same_tables(load, rt::load_data_table(text, rt::CsvLoadSettings{rule, threads, stretch}))) std::abort();
    if (malformed && load.error != malformed.message()) std::abort();
    if (!load.error.empty()) continue;
    for (const rt::DataVariable& v : load.table.variables) {
      const size_t n = v.type == kVariableNumeric ? v.numbers.size() : v.texts.size();
      if (n != static_cast<size_t>(load.table.observation_count)) std::abort();
    }
  }
  return 0;
}
