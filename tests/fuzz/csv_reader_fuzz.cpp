// Fuzz target of the CSV reader and the data-set loader: any bytes give a
// table or a reason, never a crash; a table that loads has as many values
// in each column as it has observations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "csv_reader.h"
#include "data_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const rt::CsvText csv = rt::read_csv(text);
  for (const rt::CsvRecord& record : csv.records)
    if (record.fields.size() != csv.records.front().fields.size()) std::abort();
  for (rt::NameRule rule : {rt::NameRule::kV7, rt::NameRule::kAny}) {
    const rt::DataTableLoad load = rt::load_data_table(text, rule);
    if (!load.error.empty()) continue;
    for (const rt::DataVariable& v : load.table.variables) {
      const size_t n = v.type == kVariableNumeric ? v.numbers.size() : v.texts.size();
      if (n != static_cast<size_t>(load.table.observation_count)) std::abort();
    }
  }
  return 0;
}
