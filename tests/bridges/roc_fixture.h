// What the tests of the ROC bridge's statistics share: a host pool over
// the C heap, the columns of a bundled data set, and a sample of subjects
// sorted by time with one marker per model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "bridges/roc_sample.h"
#include "host_pool.h"

namespace roc_test {

// A pool that takes its blocks from the C heap, zero-filled.
struct HeapPool {
  HostPool header{&allocate, &release};
  static void* allocate(HostPool*, int64_t size, int64_t) { return std::calloc(1, static_cast<size_t>(size)); }
  static void* release(HostPool*, void* block, int64_t, int64_t) {
    std::free(block);
    return nullptr;
  }
  HostPool* pool() { return &header; }
};

inline std::vector<std::string> split_csv_line(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) cells.push_back(std::move(cell)), cell.clear();
    else cell += c;
  }
  cells.push_back(cell);
  return cells;
}

// The named numeric columns of a bundled data set, rows with a missing
// value in any of them left out.
inline std::vector<std::vector<double>> read_columns(const std::string& file, const std::vector<std::string>& names) {
  const char* folder = std::getenv("TOLMA_TEST_DATA");
  std::ifstream in(std::string(folder != nullptr ? folder : "tests/data") + "/" + file);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split_csv_line(line);
  std::vector<size_t> positions;
  for (const std::string& name : names)
    positions.push_back(static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin()));
  std::vector<std::vector<double>> columns(names.size());
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = split_csv_line(line);
    std::vector<double> row;
    for (size_t p : positions) {
      if (p >= cells.size() || cells[p].empty() || cells[p] == ".") break;
      row.push_back(std::strtod(cells[p].c_str(), nullptr));
    }
    if (row.size() != names.size()) continue;
    for (size_t k = 0; k < row.size(); ++k) columns[k].push_back(row[k]);
  }
  return columns;
}

// Subjects with their markers, kept in ascending time.
struct Subjects {
  std::vector<double> time, weight;
  std::vector<uint8_t> event;
  std::vector<std::vector<double>> markers;

  void add(double t, bool e, double w, std::vector<double> m) {
    time.push_back(t);
    event.push_back(e ? 1 : 0);
    weight.push_back(w);
    if (markers.empty()) markers.resize(m.size());
    for (size_t k = 0; k < m.size(); ++k) markers[k].push_back(m[k]);
  }
  void sort_by_time() {
    std::vector<size_t> order(time.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return time[a] < time[b]; });
    auto permute = [&](auto& v) {
      auto copy = v;
      for (size_t k = 0; k < order.size(); ++k) v[k] = copy[order[k]];
    };
    permute(time);
    permute(event);
    permute(weight);
    for (auto& m : markers) permute(m);
  }
  rt::SurvivalSample sample() const { return {time, event, weight}; }
  size_t size() const { return time.size(); }
};

// The subjects as a BY group's sample, one model per marker, labelled "m".
inline rt::RocGroupSample group_sample(const Subjects& s, HostPool* pool) {
  rt::RocGroupSample sample(pool);
  sample.time.assign(s.time.begin(), s.time.end());
  sample.event.assign(s.event.begin(), s.event.end());
  sample.weight.assign(s.weight.begin(), s.weight.end());
  for (const auto& marker : s.markers) {
    rt::RocModel& model = sample.models.emplace_back(pool);
    model.label.push_back('m');
    model.marker.assign(marker.begin(), marker.end());
    rt::rank_markers(model.marker, pool, &model.ranks);
  }
  return sample;
}

}  // namespace roc_test
