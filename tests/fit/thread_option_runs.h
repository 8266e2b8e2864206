// A result that must not depend on the thread options: evaluated under
// THREADS with CPUCOUNT= 8, 1 and 3 and under NOTHREADS, it must give the
// same bits each time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/system_options.h"

inline void expect_same_bits_under_thread_options(rt::SystemOptions& options,
                                                  const std::function<std::vector<double>()>& evaluated) {
  std::vector<std::vector<double>> results;
  for (const auto& [on, cpus] : {std::pair{true, 8}, std::pair{false, 8}, std::pair{true, 1}, std::pair{true, 3}}) {
    options.set(on ? "THREADS" : "NOTHREADS", "");
    options.set("CPUCOUNT", std::to_string(cpus));
    results.push_back(evaluated());
    ASSERT_FALSE(results.back().empty());
  }
  for (size_t i = 1; i < results.size(); ++i)
    EXPECT_EQ(std::memcmp(results[i].data(), results[0].data(), results[0].size() * sizeof(double)), 0) << i;
}
