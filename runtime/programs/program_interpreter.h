// The interpreter of compiled programming statements. It owns the values
// of the statements' variables (at addresses that do not move, published
// through the symbol list) and runs the code once per call, without
// allocating (but for the lines of PUT statements): the data preparation
// runs it once per observation, and for
// covariates that depend on the time once per observation and event time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host_status.h"
#include "programs/program_arithmetic.h"
#include "programs/program_code.h"
#include "programs/program_time_comparisons.h"
#include "program_symbols.h"

namespace rt {

// Why a run stopped before its end.
enum class ProgramFailure : uint32_t {
  kNone = 0,
  kSubscriptOutOfRange = 1,
  kLoopControlMissing = 2,  // a missing start, stop, BY value or index
  kLoopStepZero = 3,
  kTooMuchWork = 4,    // more than kMaxRunWork
  kAborted = 5,        // an ABORT statement
  kNoWhenMatched = 6,  // a SELECT value that no WHEN names, without OTHERWISE
};

constexpr HostStatus program_failure_status(ProgramFailure failure) {
  return make_status(true, kProgramErrorFacility, static_cast<uint32_t>(failure));
}

// The work of one run: the turns of its loops and the bytes of text its
// character operations go through (stores, comparisons and calls, which
// count what they read, compare and write), a turn counting as
// kTextBytesPerTurn bytes. A run may do as much as kMaxLoopTurnsPerRun
// turns: no covariate program needs more, and a runaway loop, also one
// that moves a long text at each turn, becomes a program error within a
// fraction of a second instead of a hang.
inline constexpr int64_t kMaxLoopTurnsPerRun = 1000000;
inline constexpr int64_t kTextBytesPerTurn = 64;
inline constexpr int64_t kMaxRunWork = kMaxLoopTurnsPerRun * kTextBytesPerTurn;

class ProgramMachine {
 public:
  explicit ProgramMachine(CompiledProgram program);
  ProgramMachine(const ProgramMachine&) = delete;
  ProgramMachine& operator=(const ProgramMachine&) = delete;

  // Every variable becomes missing (numbers) or blank (texts); retained
  // variables take their initial values.
  void clear_values();

  // Runs the statements once. The variables that are not in the input data
  // set start missing or blank; the data-set variables keep what the caller
  // stored in them. A failure status says that the run stopped early;
  // last_failure() says why and where.
  HostStatus run();

  // Runs the statements once as run() does, as a trial kept only when it
  // is clean: a time is followed, the run did not fail, none of its
  // operations gave a missing value, and its time window holds the time it
  // ran at. A run that is not clean leaves nothing behind: the missing
  // values it counted are uncounted and its PUT lines dropped, so that the
  // caller may make it again as a run of its own, reported and counted as
  // every run is. The status is the run's.
  HostStatus run_trial(bool* clean);

  // Runs the statements once for each of `count` observations in the order
  // of the data set (`load(k)` stores observation k's data-set values) and
  // keeps the retained values that each observation starts from: every
  // later run of observation k (its number in the observation slot) starts
  // from them, in whatever order the observations come. Statements without
  // retained variables need none of this. The runs leave no notes, PUT
  // lines or failures behind.
  void record_entry_states(int64_t count, const std::function<void(int64_t)>& load);

  // Makes the runs follow the numeric variable in `slot` as a time
  // (program_time_comparisons.h): true when the statements read it only
  // through comparisons, whose outcomes each run then records.
  bool follow_time(int32_t slot);
  // The numeric slot whose value lives at `address`, or -1.
  int32_t numeric_slot_of(const double* address) const;
  // After a run, once a time is followed: the values of it for which the
  // run would take the same path and give the same results; empty (low
  // above high) when the statements read it in other ways, when the run
  // failed or when one of its operations gave a missing value (failures
  // and missing values are reported and counted run by run).
  TimeWindow time_window() const;
  bool follows_a_time() const { return time_slot_ >= 0; }

  ProgramFailure last_failure() const { return failure_; }
  // Whether the last run ended in a DELETE statement: the observation is
  // not to be used.
  bool deleted() const { return deleted_; }
  // The lines that PUT statements wrote since the last take, each ended by
  // a newline, and how many did not fit and were dropped; the take empties
  // both.
  std::string_view put_lines() const { return {put_area_.data(), put_length_}; }
  int64_t dropped_put_lines() const { return put_dropped_; }
  void take_put_lines() {
    put_length_ = 0;
    put_dropped_ = 0;
  }
  ProgramSite last_failure_site() const { return failure_site_; }

  ProgramSymbolList* symbols() { return &symbol_list_; }
  // A variable's or an array's symbol by name, in any case; null when the
  // statements have none of that name.
  ProgramSymbol* find_symbol(const std::string& name);

  // How often the operation at `site` gave a missing value for `kind`.
  int64_t outcome_count(ProgramOutcome kind, int32_t site) const;
  const CompiledProgram& program() const { return program_; }

 private:
  using TextRef = ProgramText;

  char* text_of(int32_t variable) { return text_area_.data() + text_offsets_[static_cast<size_t>(variable)]; }
  TextRef text_ref(int32_t variable) { return {text_of(variable), text_lengths_[static_cast<size_t>(variable)]}; }
  void store_text(int32_t variable, TextRef value);
  double counted(double value, ProgramOutcome outcome, int32_t site);
  // The slot of an array's element: the subscript's whole part from 1 to
  // the element count; a missing subscript fails both tests.
  bool element(int32_t array, double subscript, int32_t* slot) const {
    const std::vector<int32_t>& elements = program_.arrays[static_cast<size_t>(array)].elements;
    if (!(subscript >= 1 && subscript < static_cast<double>(elements.size()) + 1)) return false;
    *slot = elements[static_cast<size_t>(subscript) - 1];
    return true;
  }
  HostStatus stop(ProgramFailure failure, int32_t site);
  void build_symbols();
  void set_initial_values();
  void save_retained(int64_t observation);
  void load_retained(int64_t observation);
  HostStatus execute();
  // Writes the line into the PUT area; returns its bytes.
  size_t write_put_line(const std::vector<ProgramPutItem>& items);
  // The tops of the two stacks, passed by value so that the run keeps them
  // in registers.
  struct StackTops {
    double* sp;
    TextRef* tp;
  };
  StackTops call(const ProgramInstruction& in, StackTops tops);

  CompiledProgram program_;
  std::vector<double> numbers_;
  std::vector<char> text_area_;
  std::vector<size_t> text_offsets_;      // per character variable
  std::vector<int32_t> text_lengths_;     // per character variable
  std::vector<int32_t> fresh_numbers_;    // slots cleared at the start of a run
  std::vector<int32_t> fresh_texts_;
  std::vector<double> number_stack_;
  std::vector<TextRef> text_stack_;
  std::vector<char> call_text_area_;      // the text results of calls
  std::vector<size_t> call_text_offsets_;  // per call
  std::vector<char> put_area_;            // lines of PUT statements not yet taken
  size_t put_length_ = 0;
  int64_t put_dropped_ = 0;
  bool deleted_ = false;
  std::vector<int32_t> retained_numbers_;  // slots
  std::vector<int32_t> retained_texts_;    // character variables
  size_t retained_text_bytes_ = 0;
  int64_t entry_state_count_ = 0;
  std::vector<double> entry_numbers_;      // per observation, the retained numbers
  std::vector<char> entry_texts_;          // per observation, the retained texts
  std::vector<double> loop_stop_;
  std::vector<double> loop_by_;
  std::vector<int64_t> outcome_counts_;   // kind-major, one per site
  std::vector<ProgramSymbol> symbols_;
  ProgramSymbolList symbol_list_{};
  ProgramFailure failure_ = ProgramFailure::kNone;
  ProgramSite failure_site_{};
  int32_t time_slot_ = -1;           // the followed time, or -1
  bool time_followed_ = false;       // read only through kCompareTime
  std::vector<TimeComparison> time_comparisons_;
  TimeWindow window_{};              // of the run under way
  bool missing_made_ = false;        // an operation of the run gave a missing value
  // A trial run under way (run_trial), and the counts as they stood before
  // its first missing value, once it has made one.
  bool trial_ = false;
  bool trial_counts_saved_ = false;
  std::vector<int64_t> counts_before_trial_;
  int64_t work_ = 0;  // of the run under way
};

// The error text of a run's failure.
std::string program_failure_text(ProgramFailure failure, ProgramSite site);

// The step's notes on operations that gave missing values: one text per
// kind that occurred, listing where and how often.
std::vector<std::string> missing_value_notes(const ProgramMachine& machine);

}  // namespace rt
