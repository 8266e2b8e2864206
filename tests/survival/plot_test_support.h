// What the baseline and direct-adjusted plot tests share: a sink that keeps
// every graph a step opens, and a reader of the CSV data sets it writes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_renderers.h"

class GraphCapture : public rt::OutputSink {
 public:
  explicit GraphCapture(std::vector<rt::GraphRecord>* graphs) : graphs_(graphs) {}
  void table(const rt::TableRecord&) override {}
  void text_line(const rt::TextLineRecord&) override {}
  void graph(const rt::GraphRecord& record) override { graphs_->push_back(record); }

 private:
  std::vector<rt::GraphRecord>* graphs_;
};

// Rows of cells split at commas (the tests' data sets hold no quoted cells).
inline std::vector<std::vector<std::string>> read_csv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream cells_in(line);
    for (std::string cell; std::getline(cells_in, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}
