// A host for the random-number tests: the live runtime host with the module
// attached, read through the runtime's own records (name values, macro
// variables, reported statuses, the log, the step pool). The fakes are the
// processor record of the system query, so that a test can say whether the
// processor has the RDRAND instruction, and the instruction's draw itself,
// which the tests script and never execute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel_services.h"
#include "support/module_host.h"

class RngHostTest : public ModuleHostTest {
 public:
  RngHostTest();
  ~RngHostTest() override;

  // Host options (name values), as the runtime keeps them: texts.
  void set_option(const std::string& name, const std::string& value);
  std::optional<std::string> option(const std::string& name) const;

  // The value of a macro variable ("" when unset).
  std::string macro(const std::string& name);

  // Status words reported through the kernel logger, by value.
  int count_reports(HostStatus status);
  // Log lines written at the trace and dump levels, without their prefix.
  std::vector<std::string> debug_lines() const;

  void refuse_step_pool(bool refuse);
  int64_t step_pool_blocks();

  bool processor_has_rdrand_ = false;
  // The scripted hardware draw: the next `rdrand_failures_` draws fail, each
  // later one delivers a fresh value (`rdrand_value_`, then mixed onwards);
  // `rdrand_draws_` counts the draws asked for.
  int64_t rdrand_failures_ = 0;
  uint64_t rdrand_value_ = 0x0123456789abcdefull;
  int64_t rdrand_draws_ = 0;
  static RngHostTest* current_;

 private:
  static HostStatus system_query(int32_t code, void* buffer, int64_t flags, KernelServices* ks);
  HostStatus (*runtime_query_)(int32_t, void*, int64_t, KernelServices*) = nullptr;
  uint32_t processor_record_[32] = {};
};

std::string narrow(const std::u16string& text);
