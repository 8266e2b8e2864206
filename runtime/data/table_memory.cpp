/*
 * Judges from the size of a CSV file and its first megabyte how much memory its table would take,
 * and words the refusal when that is too much. estimate_table turns a sample into counts and
 * bytes, and table_beyond_memory compares these with a given limit or with half of the process's
 * memory. An estimate left at zero bytes is within the limit, so an unreadable or empty start
 * raises no objection.
 */
#include "data/table_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "memory/machine_memory.h"

namespace rt {
namespace {

// The bytes of the start of the file the lines are counted in.
constexpr int64_t kSampleBytes = int64_t{1} << 20;
constexpr double kBytesPerValue = 8.0;

// "780 bytes", "146 KB", "12.4 MB", "17.6 GB".
std::string size_text(double bytes) {
  char text[32];
  const double kilobyte = 1024.0;
  if (bytes < kilobyte)
    std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  else if (bytes < kilobyte * kilobyte)
    std::snprintf(text, sizeof text, "%.0f KB", bytes / kilobyte);
  else if (bytes < kilobyte * kilobyte * kilobyte)
    std::snprintf(text, sizeof text, "%.1f MB", bytes / (kilobyte * kilobyte));
  else
    std::snprintf(text, sizeof text, "%.1f GB", bytes / (kilobyte * kilobyte * kilobyte));
  return text;
}

}  // namespace

double data_set_memory_share() { return static_cast<double>(process_memory_bytes()) / 2; }

TableEstimate estimate_table(int descriptor, int64_t size) {
  TableEstimate estimate;
  std::vector<char> sample(static_cast<size_t>(std::min(size, kSampleBytes)));
  int64_t got = 0;
  while (got < static_cast<int64_t>(sample.size())) {
    const ssize_t n = ::pread(descriptor, sample.data() + got, sample.size() - static_cast<size_t>(got), got);
    // A read may return less than asked, hence the loop. End of file or an error ends it, and the
    // counts below rely on `got`, not on the sample's size.
    if (n <= 0) break;
    got += n;
  }
  // The header's fields (commas outside quotes), then the lines after it.
  int64_t at = 0;
  bool quoted = false;
  estimate.variables = 1;
  for (; at < got && (quoted || sample[static_cast<size_t>(at)] != '\n'); ++at) {
    const char c = sample[static_cast<size_t>(at)];
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++estimate.variables;
  }
  // Steps past the newline; the minimum keeps the offset inside the sample when the header has no
  // end there.
  const int64_t header = std::min(at + 1, got);
  const int64_t lines = std::count(sample.begin() + header, sample.begin() + got, '\n');
  if (got <= header || lines == 0) return estimate;
  // With a 100-byte header, 10000 lines in the remaining 1048476 sampled bytes and ten times as
  // many bytes after the header in the file, this gives 100000 observations.
  estimate.observations = static_cast<double>(lines) * static_cast<double>(size - header) /
                          static_cast<double>(got - header);
  estimate.bytes = estimate.observations * static_cast<double>(estimate.variables) * kBytesPerValue;
  return estimate;
}

std::string table_beyond_memory(const TableEstimate& estimate, uint64_t largest) {
  const double run = static_cast<double>(process_memory_bytes());
  const double allowed = largest > 0 ? static_cast<double>(largest) : data_set_memory_share();
  if (estimate.bytes <= allowed) return std::string();
  // The observations to three digits: they are an estimate.
  const double unit = std::pow(10.0, std::max(0.0, std::floor(std::log10(std::max(estimate.observations, 1.0))) - 2));
  // For 1234567 observations the unit is 10000 and the text says 1230000; below 1000 the unit
  // stays 1.
  char counts[96];
  std::snprintf(counts, sizeof counts, "some %.0f observations of %lld variables",
                std::round(estimate.observations / unit) * unit, static_cast<long long>(estimate.variables));
  std::string why = "holding it would take about " + size_text(estimate.bytes) + " of memory (" + counts +
                    "), more than the " + size_text(allowed) + " a data set may take";
  if (largest == 0) why += ": half of the " + size_text(run) + " this run may have";
  return why;
}

}  // namespace rt
