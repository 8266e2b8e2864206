// The fixed chains of the MCMC tests (tests/data/mcmc_chains.csv, written
// once by tools/mcmc_reference_values.R): an AR(1) chain with phi = 0.8, an
// i.i.d. standard normal chain and two AR(1) chains (phi = 0.5) whose means
// differ by 0.3, 1000 draws each.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/module_host.h"

struct McmcChains {
  std::vector<double> ar1, iid, chain_a, chain_b;
};

inline McmcChains read_mcmc_chains() {
  McmcChains c;
  std::ifstream in(test_data_path("mcmc_chains.csv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string cell;
    std::vector<double>* columns[] = {&c.ar1, &c.iid, &c.chain_a, &c.chain_b};
    for (std::vector<double>* column : columns) {
      std::getline(fields, cell, ',');
      column->push_back(std::stod(cell));
    }
  }
  return c;
}
