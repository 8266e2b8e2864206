// The interpreter of compiled programming statements. It owns the values
// of the statements' variables (at addresses that do not move, published
// through the symbol list) and runs the code once per call, without
// allocating: the data preparation runs it once per observation, and for
// covariates that depend on the time once per observation and event time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_status.h"
#include "programs/program_arithmetic.h"
#include "programs/program_code.h"
#include "program_symbols.h"

namespace rt {

// Why a run stopped before its end.
enum class ProgramFailure : uint32_t {
  kNone = 0,
  kSubscriptOutOfRange = 1,
  kLoopControlMissing = 2,  // a missing start, stop, BY value or index
  kLoopStepZero = 3,
  kTooManyIterations = 4,
};

constexpr HostStatus program_failure_status(ProgramFailure failure) {
  return make_status(true, kProgramErrorFacility, static_cast<uint32_t>(failure));
}

// The loops of one run may turn at most this often: no covariate program
// needs more, and a runaway loop becomes a program error instead of a hang.
inline constexpr int64_t kMaxLoopIterationsPerRun = 1000000;

class ProgramMachine {
 public:
  explicit ProgramMachine(CompiledProgram program);
  ProgramMachine(const ProgramMachine&) = delete;
  ProgramMachine& operator=(const ProgramMachine&) = delete;

  // Every variable becomes missing (numbers) or blank (texts).
  void clear_values();

  // Runs the statements once. The variables that are not in the input data
  // set start missing or blank; the data-set variables keep what the caller
  // stored in them. A failure status says that the run stopped early;
  // last_failure() says why and where.
  HostStatus run();

  ProgramFailure last_failure() const { return failure_; }
  ProgramSite last_failure_site() const { return failure_site_; }

  ProgramSymbolList* symbols() { return &symbol_list_; }
  // A variable's or an array's symbol by name, in any case; null when the
  // statements have none of that name.
  ProgramSymbol* find_symbol(const std::string& name);

  // How often the operation at `site` gave a missing value for `kind`.
  int64_t outcome_count(ProgramOutcome kind, int32_t site) const;
  const CompiledProgram& program() const { return program_; }

 private:
  struct TextRef {
    const char* text;
    int32_t length;
  };

  char* text_of(int32_t variable) { return text_area_.data() + text_offsets_[static_cast<size_t>(variable)]; }
  TextRef text_ref(int32_t variable) { return {text_of(variable), text_lengths_[static_cast<size_t>(variable)]}; }
  void store_text(int32_t variable, TextRef value);
  double counted(double value, ProgramOutcome outcome, int32_t site);
  bool element(int32_t array, double subscript, int32_t* slot) const;
  HostStatus stop(ProgramFailure failure, int32_t site);
  void build_symbols();

  CompiledProgram program_;
  std::vector<double> numbers_;
  std::vector<char> text_area_;
  std::vector<size_t> text_offsets_;      // per character variable
  std::vector<int32_t> text_lengths_;     // per character variable
  std::vector<int32_t> fresh_numbers_;    // slots cleared at the start of a run
  std::vector<int32_t> fresh_texts_;
  std::vector<double> number_stack_;
  std::vector<TextRef> text_stack_;
  std::vector<double> loop_stop_;
  std::vector<double> loop_by_;
  std::vector<int64_t> outcome_counts_;   // kind-major, one per site
  std::vector<ProgramSymbol> symbols_;
  ProgramSymbolList symbol_list_{};
  ProgramFailure failure_ = ProgramFailure::kNone;
  ProgramSite failure_site_{};
};

// The error text of a run's failure.
std::string program_failure_text(ProgramFailure failure, ProgramSite site);

// The step's notes on operations that gave missing values: one text per
// kind that occurred, listing where and how often.
std::vector<std::string> missing_value_notes(const ProgramMachine& machine);

}  // namespace rt
