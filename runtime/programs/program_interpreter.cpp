/*
 * Runs a compiled program as a stack machine, once per call of run() or run_trial(). Variables
 * live in one array of numbers and one area of characters, which the host reaches through symbols
 * pointing straight into them; expressions work on a stack of numbers and a stack of text
 * references. A failure ends the run with a status and a site, while operations that give missing
 * values are only counted by site, for the notes made at the end. Where retained variables must
 * follow the data set's order, record_entry_states() has to come before the runs. follow_time()
 * prepares the program so that a run also tells over which times its comparisons hold.
 */
#include "programs/program_interpreter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>

#include "missing_values.h"
#include "programs/program_arithmetic.h"
#include "programs/program_date_functions.h"
#include "programs/program_text_functions.h"

namespace rt {
namespace {

const double kMissing = make_missing_value(kMissingOrdinary);
// The notes list at most this many places of one kind.
constexpr size_t kListedPlaces = 20;
// PUT lines wait in a buffer of this size until the host takes them after
// the run; lines that do not fit are counted instead.
constexpr size_t kPutAreaBytes = 16384;
// A value in a PUT line is shown in this width unless a format follows it.
constexpr int kPutNumberWidth = 12;

// Comparisons give numbers, so that their results can be used in arithmetic.
double compared(ProgramComparison how, int order) { return comparison_holds(how, order) ? 1.0 : 0.0; }

// The cast to unsigned char matters: toupper is undefined for a negative char.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Sizes all storage from the counts in the program. The value buffers must not be resized
// afterwards, since the symbols and the references on the text stack point into them.
ProgramMachine::ProgramMachine(CompiledProgram program) : program_(std::move(program)) {
  numbers_.assign(static_cast<size_t>(program_.numeric_slots), kMissing);
  text_offsets_.resize(static_cast<size_t>(program_.character_variables));
  text_lengths_.resize(static_cast<size_t>(program_.character_variables));
  size_t text_bytes = 0;
  for (const ProgramVariable& v : program_.variables) {
    if (v.character) {
      // Character variables lie one after another in a single area: lengths 8 and 3 give offsets 0
      // and 8 and an area of 11 bytes. The slot of a character variable counts among character
      // variables only.
      text_offsets_[static_cast<size_t>(v.slot)] = text_bytes;
      text_lengths_[static_cast<size_t>(v.slot)] = v.length;
      text_bytes += static_cast<size_t>(v.length);
    }
    // Variables that are neither in the data set nor retained start each run as missing or blank,
    // so execute() resets the slots listed here. Data-set variables are left as the host loaded
    // them.
    if (v.data_set_number == 0 && !v.retained) (v.character ? fresh_texts_ : fresh_numbers_).push_back(v.slot);
    if (v.retained && v.character) {
      retained_texts_.push_back(v.slot);
      // The sum is the size of one observation's row in the table of retained texts.
      retained_text_bytes_ += static_cast<size_t>(v.length);
    } else if (v.retained) {
      retained_numbers_.push_back(v.slot);
    }
  }
  text_area_.assign(text_bytes, ' ');
  size_t call_bytes = 0;
  for (const ProgramCall& c : program_.calls) {
    // Calls of other families get an offset too, so that the call's number serves as the index.
    // With an area for each text call, a result waiting on the stack is not overwritten by another
    // call in the same expression.
    call_text_offsets_.push_back(call_bytes);
    if (c.family == ProgramFunctionFamily::kText) call_bytes += static_cast<size_t>(c.result_length);
  }
  call_text_area_.assign(call_bytes, ' ');
  if (!program_.put_lines.empty()) put_area_.assign(kPutAreaBytes, ' ');
  // Needs the offsets, lengths and both value areas in place, because retained texts are written
  // through store_text().
  set_initial_values();
  number_stack_.resize(static_cast<size_t>(program_.number_stack_depth) + 1);
  text_stack_.resize(static_cast<size_t>(program_.text_stack_depth) + 1);
  loop_stop_.resize(program_.loops.size());
  loop_by_.resize(program_.loops.size());
  outcome_counts_.assign(static_cast<size_t>(kProgramOutcomeKinds) * program_.sites.size(), 0);
  // Reserved now so that saving the counts in the middle of a trial run does not allocate.
  counts_before_trial_.reserve(outcome_counts_.size());
  // Comes after the value buffers have their final size, since it takes addresses inside them.
  build_symbols();
}

void ProgramMachine::build_symbols() {
  symbols_.reserve(program_.variables.size() + program_.arrays.size());
  for (const ProgramVariable& v : program_.variables) {
    // Hidden variables are kept from the host, so find_symbol() does not find them either.
    if (v.hidden) continue;
    ProgramSymbol s{};
    s.name = v.name.c_str();
    s.name_length = static_cast<int16_t>(v.name.size());
    s.type = v.character ? kProgramSymbolCharacter : kProgramSymbolNumeric;
    s.flags = v.assigned ? kProgramSymbolAssigned : 0;
    s.length = v.length;
    s.data_set_number = v.data_set_number;
    // The host reads and writes the live value through this pointer; nothing is copied back after
    // a run.
    s.value =
        v.character ? static_cast<void*>(text_of(v.slot)) : static_cast<void*>(&numbers_[static_cast<size_t>(v.slot)]);
    symbols_.push_back(s);
  }
  for (const ProgramArray& a : program_.arrays) {
    ProgramSymbol s{};
    s.name = a.name.c_str();
    s.name_length = static_cast<int16_t>(a.name.size());
    s.type = a.character ? kProgramSymbolCharacter : kProgramSymbolNumeric;
    s.flags = kProgramSymbolArray;
    // An array counts as assigned as soon as one of its elements is.
    for (int32_t v : a.element_variables)
      if (program_.variables[static_cast<size_t>(v)].assigned) s.flags |= kProgramSymbolAssigned;
    s.element_count = static_cast<int32_t>(a.elements.size());
    symbols_.push_back(s);
  }
  symbol_list_.count = static_cast<int32_t>(symbols_.size());
  // Taken after the last push_back, which could otherwise have moved the symbols.
  symbol_list_.symbols = symbols_.data();
}

// Ignores case and gives null when nothing matches. Variables come before arrays in the list, so a
// variable wins over an array of the same name.
ProgramSymbol* ProgramMachine::find_symbol(const std::string& name) {
  const std::string key = upper(name);
  for (ProgramSymbol& s : symbols_)
    if (upper(std::string(s.name, static_cast<size_t>(s.name_length))) == key) return &s;
  return nullptr;
}

// Brings the variables back to their state after construction. Counts, PUT lines and recorded
// entry states are not touched.
void ProgramMachine::clear_values() {
  std::fill(numbers_.begin(), numbers_.end(), kMissing);
  std::fill(text_area_.begin(), text_area_.end(), ' ');
  set_initial_values();
}

void ProgramMachine::set_initial_values() {
  for (const ProgramVariable& v : program_.variables) {
    if (!v.retained) continue;
    if (v.character)
      store_text(v.slot, {v.initial_text.data(), static_cast<int32_t>(v.initial_text.size())});
    else
      numbers_[static_cast<size_t>(v.slot)] = v.initial_number;
  }
}

// Writes one row of the table of entry states; `observation` counts from 0. load_retained() reads
// the row in the same order and with the same sizes, so the two must change together.
void ProgramMachine::save_retained(int64_t observation) {
  double* numbers = entry_numbers_.data() + static_cast<size_t>(observation) * retained_numbers_.size();
  for (int32_t slot : retained_numbers_) *numbers++ = numbers_[static_cast<size_t>(slot)];
  char* texts = entry_texts_.data() + static_cast<size_t>(observation) * retained_text_bytes_;
  for (int32_t variable : retained_texts_) {
    const auto length = static_cast<size_t>(text_lengths_[static_cast<size_t>(variable)]);
    std::memcpy(texts, text_of(variable), length);
    texts += length;
  }
}

void ProgramMachine::load_retained(int64_t observation) {
  const double* numbers = entry_numbers_.data() + static_cast<size_t>(observation) * retained_numbers_.size();
  for (int32_t slot : retained_numbers_) numbers_[static_cast<size_t>(slot)] = *numbers++;
  const char* texts = entry_texts_.data() + static_cast<size_t>(observation) * retained_text_bytes_;
  for (int32_t variable : retained_texts_) {
    const auto length = static_cast<size_t>(text_lengths_[static_cast<size_t>(variable)]);
    std::memcpy(text_of(variable), texts, length);
    texts += length;
  }
}

// Runs the whole data set once in its order and keeps, for each observation, the retained values
// it starts with. For a retained n that starts at 0 and grows by 1 in each run, the rows hold 0,
// 1, 2 and so on; run() can then take the observations in any order.
void ProgramMachine::record_entry_states(int64_t count, const std::function<void(int64_t)>& load) {
  const int32_t slot = program_.observation_slot;
  // Without a slot for the observation number, run() could not tell which row to load.
  if (slot < 0 || count <= 0) return;
  entry_state_count_ = 0;
  entry_numbers_.assign(static_cast<size_t>(count) * retained_numbers_.size(), kMissing);
  entry_texts_.assign(static_cast<size_t>(count) * retained_text_bytes_, ' ');
  clear_values();
  for (int64_t k = 0; k < count; ++k) {
    // Saved before the observation runs: the row holds what the earlier observations left, not
    // what this one makes of it.
    save_retained(k);
    load(k);
    // Observation numbers start at 1 while rows start at 0; run() subtracts the 1 again. The loop
    // calls execute() and not run(), because here the retained values must carry over from one
    // observation to the next.
    numbers_[static_cast<size_t>(slot)] = static_cast<double>(k + 1);
    // A failed run keeps what it retained so far, as the failure of an
    // observation costs that observation only.
    static_cast<void>(execute());
  }
  entry_state_count_ = count;
  // This pass serves only to fill the table, so its values, counts, PUT lines and last failure are
  // wiped. Otherwise the notes would count the same operations again when the host runs the
  // observations.
  clear_values();
  std::fill(outcome_counts_.begin(), outcome_counts_.end(), 0);
  take_put_lines();
  failure_ = ProgramFailure::kNone;
  deleted_ = false;
}

// Gives the length of the line with its line break, even when the line is dropped, so that the
// caller charges the same work either way.
size_t ProgramMachine::write_put_line(const std::vector<ProgramPutItem>& items) {
  std::string line;
  for (const ProgramPutItem& item : items) {
    if (!line.empty()) line += ' ';
    line += item.text;
    // An item without a variable is plain text.
    if (item.variable < 0) continue;
    const ProgramVariable& v = program_.variables[static_cast<size_t>(item.variable)];
    const ValueFormat* format = item.format >= 0 ? &program_.formats[static_cast<size_t>(item.format)].format : nullptr;
    if (v.character) {
      const TextRef t = text_ref(v.slot);
      std::string value = format != nullptr ? format_text({t.text, static_cast<size_t>(t.length)}, *format)
                                            : std::string(t.text, static_cast<size_t>(t.length));
      while (!value.empty() && value.back() == ' ') value.pop_back();
      line += value;
    } else {
      const double x = numbers_[static_cast<size_t>(v.slot)];
      std::string value =
          format_number(x, format != nullptr ? *format : ValueFormat{FormatKind::kBest, kPutNumberWidth, 0});
      // Without a format the blanks that right-align the number are cut; with one the field keeps
      // its full width.
      if (format == nullptr) value.erase(0, value.find_first_not_of(' '));
      line += value;
    }
  }
  line += '\n';
  // A line goes in whole or not at all, and a later, shorter line may still fit. The filled length
  // never exceeds the area, so the subtraction does not wrap.
  if (line.size() > put_area_.size() - put_length_) {
    ++put_dropped_;
    return line.size();
  }
  std::memcpy(put_area_.data() + put_length_, line.data(), line.size());
  put_length_ += line.size();
  return line.size();
}

// A call: its arguments come off the two stacks, its result goes on the
// stack of its type.
ProgramMachine::StackTops ProgramMachine::call(const ProgramInstruction& in, StackTops tops) {
  const ProgramCall& c = program_.calls[static_cast<size_t>(in.operand)];
  // The tops move down to the first argument, but the arguments stay in place above them while the
  // function reads them. The result then overwrites the first one.
  double* sp = tops.sp - c.numbers;
  TextRef* tp = tops.tp - c.texts;
  const ValueFormat* format = c.format >= 0 ? &program_.formats[static_cast<size_t>(c.format)].format : nullptr;
  ProgramOutcome outcome = ProgramOutcome::kValue;
  double value = 0;
  switch (c.family) {
    case ProgramFunctionFamily::kNumeric:
      value = program_function(c.function, sp, c.numbers, &outcome);
      break;
    case ProgramFunctionFamily::kDate:
      value = program_date_function(c.function, sp, c.numbers, tp, c.texts, &outcome);
      break;
    case ProgramFunctionFamily::kTextNumber:
      value = program_text_number(c.function, {sp, c.numbers, tp, c.texts, format, &work_}, &outcome);
      break;
    case ProgramFunctionFamily::kText: {
      // The result stays here until the same call runs again, as in the next turn of a loop; a
      // text that must last longer has to be stored in a variable.
      char* out = call_text_area_.data() + call_text_offsets_[static_cast<size_t>(in.operand)];
      const int32_t length =
          program_text_result(c.function, {sp, c.numbers, tp, c.texts, format, &work_}, out, c.result_length, &outcome);
      // Only the outcome matters here; the number passed in is thrown away.
      counted(0, outcome, in.site);
      *tp++ = {out, length};
      return {sp, tp};
    }
  }
  *sp++ = counted(value, outcome, in.site);
  return {sp, tp};
}

// The counts are one flat table, a row of all sites for each kind: with 10 sites, kind 2 at site 3
// is at index 23.
int64_t ProgramMachine::outcome_count(ProgramOutcome kind, int32_t site) const {
  return outcome_counts_[static_cast<size_t>(kind) * program_.sites.size() + static_cast<size_t>(site)];
}

// Passes the value through and tallies what went wrong at the site. In a trial run the counts are
// copied just before their first change, so a trial without missing values pays nothing for being
// undoable.
double ProgramMachine::counted(double value, ProgramOutcome outcome, int32_t site) {
  if (outcome != ProgramOutcome::kValue) {
    if (trial_ && !trial_counts_saved_) {
      counts_before_trial_ = outcome_counts_;
      trial_counts_saved_ = true;
    }
    ++outcome_counts_[static_cast<size_t>(outcome) * program_.sites.size() + static_cast<size_t>(site)];
    // Makes time_window() empty for this run.
    missing_made_ = true;
  }
  return value;
}

// Prepares the program so that comparisons involving the time variable narrow a window as they
// run. It changes the code of the program itself; asking again for the same slot gives the
// remembered answer without a new search.
bool ProgramMachine::follow_time(int32_t slot) {
  assert(slot >= 0 && slot < program_.numeric_slots);
  if (slot == time_slot_) return time_followed_;
  // The marks of the former variable are taken back before the search, so that it sees plain
  // comparisons and no stale mark remains in the code.
  for (const TimeComparison& c : time_comparisons_)
    program_.code[static_cast<size_t>(c.instruction)].op = ProgramOp::kCompare;
  time_comparisons_.clear();
  time_slot_ = slot;
  std::optional<std::vector<TimeComparison>> found = find_time_comparisons(program_, slot);
  time_followed_ = found.has_value();
  // No comparison is marked in this case, and time_window() stays empty for all runs.
  if (!time_followed_) return false;
  time_comparisons_ = std::move(*found);
  for (const TimeComparison& c : time_comparisons_) {
    ProgramInstruction& in = program_.code[static_cast<size_t>(c.instruction)];
    in.op = ProgramOp::kCompareTime;
    // Tells kCompareTime which operand is the time.
    in.count = c.side;
  }
  return true;
}

// Turns the address of a numeric value, as a symbol holds it, back into its slot; -1 for an
// address outside the numbers.
int32_t ProgramMachine::numeric_slot_of(const double* address) const {
  if (address < numbers_.data() || address >= numbers_.data() + numbers_.size()) return -1;
  return static_cast<int32_t>(address - numbers_.data());
}

TimeWindow ProgramMachine::time_window() const {
  assert(time_slot_ >= 0);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // A low end above the high end is an empty window, which no time fits. It is given when time
  // cannot be followed and when the last run failed or made a missing value.
  if (!time_followed_ || failure_ != ProgramFailure::kNone || missing_made_) return {kInfinity, -kInfinity};
  return window_;
}

void ProgramMachine::store_text(int32_t variable, TextRef value) {
  char* to = text_of(variable);
  const int32_t length = text_lengths_[static_cast<size_t>(variable)];
  // Charged by the variable's full length, as the padding is written too.
  work_ += length;
  const int32_t copied = std::min(length, value.length);
  // memmove and not memcpy, because the text stack holds references: in x = x the source is the
  // variable itself. With a length of 3, ABCDE is stored as ABC, and AB as AB and one blank.
  std::memmove(to, value.text, static_cast<size_t>(copied));
  std::memset(to + copied, ' ', static_cast<size_t>(length - copied));
}

// Keeps the cause and place for the host's message. What the run stored before the failure stays
// in the variables.
HostStatus ProgramMachine::stop(ProgramFailure failure, int32_t site) {
  failure_ = failure;
  failure_site_ = program_.sites[static_cast<size_t>(site)];
  return program_failure_status(failure);
}

HostStatus ProgramMachine::run() {
  if (entry_state_count_ > 0) {
    const double k = numbers_[static_cast<size_t>(program_.observation_slot)];
    // Restores the retained values this observation starts with. A number outside the recorded
    // rows leaves them as the last run left them.
    if (k >= 1 && k <= static_cast<double>(entry_state_count_)) load_retained(static_cast<int64_t>(k) - 1);
  }
  return execute();
}

// Runs once and reports as clean a run that succeeded and whose window contains the current time.
// An unclean run gives back its counts and PUT lines, so that a repeat does not count twice; the
// variables keep what it stored. A run that made missing values is never clean, because its window
// is empty.
HostStatus ProgramMachine::run_trial(bool* clean) {
  trial_ = true;
  trial_counts_saved_ = false;
  const HostStatus status = run();
  trial_ = false;
  // With no time variable chosen, the window from 1 to 0 is empty and the trial cannot be clean.
  const TimeWindow window = time_slot_ >= 0 ? time_window() : TimeWindow{1, 0};
  const double time = time_slot_ >= 0 ? numbers_[static_cast<size_t>(time_slot_)] : 0;
  *clean = status == kStatusOk && window.low <= time && time <= window.high;
  if (!*clean) {
    if (trial_counts_saved_) outcome_counts_ = counts_before_trial_;
    take_put_lines();
  }
  return status;
}

// The interpreter loop. It resets the state of the run first, then follows the instructions until
// one ends the run. The stacks start empty each time, so whatever a failed run left on them does
// not matter.
HostStatus ProgramMachine::execute() {
  failure_ = ProgramFailure::kNone;
  deleted_ = false;
  missing_made_ = false;
  // Starts as all times; each comparison with the time can only narrow it.
  window_ = {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (int32_t slot : fresh_numbers_) numbers_[static_cast<size_t>(slot)] = kMissing;
  for (int32_t variable : fresh_texts_)
    std::memset(text_of(variable), ' ', static_cast<size_t>(text_lengths_[static_cast<size_t>(variable)]));

  double* sp = number_stack_.data();  // the top is sp[-1]
  TextRef* tp = text_stack_.data();
  const ProgramInstruction* code = program_.code.data();
  work_ = 0;
  int32_t pc = 0;
  for (;;) {
    // pc already stands at the next instruction here, so a jump simply replaces it.
    const ProgramInstruction& in = code[pc++];
    switch (in.op) {
      case ProgramOp::kPushNumber:
        *sp++ = program_.constants[static_cast<size_t>(in.operand)];
        break;
      case ProgramOp::kPushVariable:
        *sp++ = numbers_[static_cast<size_t>(in.operand)];
        break;
      case ProgramOp::kPushElement: {
        int32_t slot;
        // The subscript on top of the stack is replaced by the element's value. element() turns it
        // into a slot and refuses one outside the array.
        if (!element(in.operand, sp[-1], &slot)) return stop(ProgramFailure::kSubscriptOutOfRange, in.site);
        sp[-1] = numbers_[static_cast<size_t>(slot)];
        break;
      }
      case ProgramOp::kStore:
        numbers_[static_cast<size_t>(in.operand)] = *--sp;
        break;
      case ProgramOp::kStoreElement: {
        // The value lies above the subscript, so it has to come off first.
        const double value = *--sp;
        int32_t slot;
        if (!element(in.operand, *--sp, &slot)) return stop(ProgramFailure::kSubscriptOutOfRange, in.site);
        numbers_[static_cast<size_t>(slot)] = value;
        break;
      }
      case ProgramOp::kPushText: {
        const std::string& text = program_.texts[static_cast<size_t>(in.operand)];
        *tp++ = {text.data(), static_cast<int32_t>(text.size())};
        break;
      }
      case ProgramOp::kPushTextVariable:
        *tp++ = text_ref(in.operand);
        break;
      case ProgramOp::kPushTextElement: {
        int32_t variable;
        // The subscript comes off the number stack while the element goes on the text stack.
        if (!element(in.operand, *--sp, &variable)) return stop(ProgramFailure::kSubscriptOutOfRange, in.site);
        *tp++ = text_ref(variable);
        break;
      }
      case ProgramOp::kStoreText:
        store_text(in.operand, *--tp);
        break;
      case ProgramOp::kStoreTextElement: {
        const TextRef value = *--tp;
        int32_t variable;
        if (!element(in.operand, *--sp, &variable)) return stop(ProgramFailure::kSubscriptOutOfRange, in.site);
        store_text(variable, value);
        break;
      }
      case ProgramOp::kNegate: {
        ProgramOutcome outcome;
        // Negation has one operand; the 0 only fills the place of the second.
        const double value = program_arithmetic(in.op, sp[-1], 0, &outcome);
        sp[-1] = counted(value, outcome, in.site);
        break;
      }
      case ProgramOp::kAdd:
      case ProgramOp::kSubtract:
      case ProgramOp::kMultiply: {
        // A finite result of two numbers is the answer; a missing operand
        // or an overflow (neither finite) takes the checked path below.
        const double a = sp[-2], b = sp[-1];
        const double quick = in.op == ProgramOp::kAdd ? a + b : in.op == ProgramOp::kSubtract ? a - b : a * b;
        if (std::isfinite(quick)) {
          --sp;
          sp[-1] = quick;
          break;
        }
        // Neither operand has been popped yet, so the checked path finds both where it expects
        // them.
        [[fallthrough]];
      }
      case ProgramOp::kDivide:
      case ProgramOp::kPower: {
        const double b = *--sp;
        ProgramOutcome outcome;
        const double value = program_arithmetic(in.op, sp[-1], b, &outcome);
        sp[-1] = counted(value, outcome, in.site);
        break;
      }
      // Once the right operand is popped, sp[-1] is the left one, and the result takes its place.
      case ProgramOp::kCompare: {
        const double b = *--sp;
        sp[-1] = compared(static_cast<ProgramComparison>(in.operand), compare_program_numbers(sp[-1], b));
        break;
      }
      case ProgramOp::kCompareTime: {
        const double b = *--sp;
        const auto how = static_cast<ProgramComparison>(in.operand);
        const auto side = static_cast<ProgramTimeSide>(in.count);
        // The time is passed first and the other value second, whichever side it was written on.
        // This must happen before the result overwrites the left operand.
        if (side == kTimeOnLeft)
          narrow_time_window(how, side, sp[-1], b, &window_);
        else
          narrow_time_window(how, side, b, sp[-1], &window_);
        sp[-1] = compared(how, compare_program_numbers(sp[-1], b));
        break;
      }
      case ProgramOp::kCompareText: {
        // The right text was pushed last and comes off first. References are popped, not
        // characters, so nothing needs freeing.
        const TextRef b = *--tp;
        const TextRef a = *--tp;
        work_ += std::max(a.length, b.length);
        *sp++ = compared(static_cast<ProgramComparison>(in.operand),
                         compare_program_texts(a.text, a.length, b.text, b.length));
        break;
      }
      case ProgramOp::kNot:
        sp[-1] = program_truth(sp[-1]) ? 0 : 1;
        break;
      case ProgramOp::kTruth:
        // Makes a number such as 5 a plain 1, as the result of a logical operator is 0 or 1.
        sp[-1] = program_truth(sp[-1]) ? 1 : 0;
        break;
      case ProgramOp::kAndJump:
        // A true left side is dropped, so that the right side's value takes its place; a false one
        // becomes the answer 0 and the right side is skipped. Both ways leave exactly one number
        // on the stack. kOrJump does the same with the roles of true and false exchanged.
        if (program_truth(sp[-1])) {
          --sp;
        } else {
          sp[-1] = 0;
          pc = in.operand;
        }
        break;
      case ProgramOp::kOrJump:
        if (program_truth(sp[-1])) {
          sp[-1] = 1;
          pc = in.operand;
        } else {
          --sp;
        }
        break;
      case ProgramOp::kJump:
        pc = in.operand;
        break;
      case ProgramOp::kJumpIfFalse:
        if (!program_truth(*--sp)) pc = in.operand;
        break;
      case ProgramOp::kCall: {
        const StackTops tops = call(in, {sp, tp});
        sp = tops.sp;
        tp = tops.tp;
        break;
      }
      case ProgramOp::kMissingText: {
        const TextRef t = *--tp;
        work_ += t.length;
        // An empty text counts as missing too, since the loop then finds nothing that is not
        // blank.
        bool blank = true;
        for (int32_t k = 0; k < t.length && blank; ++k) blank = t.text[k] == ' ';
        *sp++ = blank ? 1 : 0;
        break;
      }
      case ProgramOp::kLoopStart: {
        // Start, stop and step were pushed in this order and come off in reverse.
        const double by = *--sp;
        const double stop_value = *--sp;
        const double start = *--sp;
        if (is_missing(by) || is_missing(stop_value) || is_missing(start))
          return stop(ProgramFailure::kLoopControlMissing, in.site);
        // A step of 0 would never bring the index past the stop value.
        if (by == 0) return stop(ProgramFailure::kLoopStepZero, in.site);
        const auto loop = static_cast<size_t>(in.operand);
        // Stop and step are kept outside the variables, so statements in the loop's body cannot
        // change them once it has begun.
        loop_stop_[loop] = stop_value;
        loop_by_[loop] = by;
        numbers_[static_cast<size_t>(program_.loops[loop].index_slot)] = start;
        break;
      }
      case ProgramOp::kLoopTest: {
        const auto loop = static_cast<size_t>(in.operand);
        const double index = numbers_[static_cast<size_t>(program_.loops[loop].index_slot)];
        if (is_missing(index)) return stop(ProgramFailure::kLoopControlMissing, in.site);
        // The sign of the step decides which side of the stop value ends the loop: 1 TO 3 ends at
        // index 4, and 3 TO 1 BY -1 ends at 0. The stop value itself still gets a turn.
        if (loop_by_[loop] > 0 ? index > loop_stop_[loop] : index < loop_stop_[loop]) pc = in.target;
        break;
      }
      case ProgramOp::kLoopNext: {
        // Each turn is charged, so a loop whose body keeps setting the index back ends with a
        // failure instead of running forever. The limit is tested at loop turns only; text work
        // done in between adds to the sum and shows at the next turn.
        if ((work_ += kTextBytesPerTurn) > kMaxRunWork) return stop(ProgramFailure::kTooMuchWork, in.site);
        const auto loop = static_cast<size_t>(in.operand);
        double& index = numbers_[static_cast<size_t>(program_.loops[loop].index_slot)];
        // The index is an ordinary variable that the body may have set to missing.
        if (is_missing(index)) return stop(ProgramFailure::kLoopControlMissing, in.site);
        index += loop_by_[loop];
        pc = in.target;
        break;
      }
      case ProgramOp::kLoopBack:
        // Loops that step no index are charged in the same way, or an endless one would never
        // stop.
        if ((work_ += kTextBytesPerTurn) > kMaxRunWork) return stop(ProgramFailure::kTooMuchWork, in.site);
        pc = in.operand;
        break;
      case ProgramOp::kJumpToSlot:
        // The target is data: the slot must hold the number of an instruction, stored there
        // earlier in the run.
        pc = static_cast<int32_t>(numbers_[static_cast<size_t>(in.operand)]);
        break;
      case ProgramOp::kDelete:
        // Deleting the observation is no failure: the run ends at once with a good status, and the
        // flag tells the host.
        deleted_ = true;
        return kStatusOk;
      case ProgramOp::kAbort:
        return stop(ProgramFailure::kAborted, in.site);
      case ProgramOp::kNoWhenMatched:
        return stop(ProgramFailure::kNoWhenMatched, in.site);
      case ProgramOp::kPut:
        // The line's length counts as work whether or not it fitted into the area.
        work_ += static_cast<int64_t>(write_put_line(program_.put_lines[static_cast<size_t>(in.operand)]));
        break;
      case ProgramOp::kEnd:
        return kStatusOk;
    }
  }
}

// Words the failure for the user. The site is given apart from the failure because it is where the
// failing instruction was written.
std::string program_failure_text(ProgramFailure failure, ProgramSite site) {
  const std::string place = "at line " + std::to_string(site.line) + ", column " + std::to_string(site.column);
  switch (failure) {
    case ProgramFailure::kSubscriptOutOfRange:
      return "Array subscript out of range " + place + ".";
    case ProgramFailure::kLoopControlMissing:
      return "The start, stop, BY value or index of the iterative DO " + place + " is missing.";
    case ProgramFailure::kLoopStepZero:
      return "The BY value of the iterative DO " + place + " is 0.";
    case ProgramFailure::kAborted:
      return "An ABORT statement stopped the programming statements " + place + ".";
    case ProgramFailure::kNoWhenMatched:
      return "No WHEN statement of the SELECT group " + place + " matched its value, and it has no OTHERWISE.";
    case ProgramFailure::kTooMuchWork:
      return "One run of the programming statements did more work than a run may do (as much as " +
             std::to_string(kMaxLoopTurnsPerRun) + " turns of their loops, where each " +
             std::to_string(kTextBytesPerTurn) +
             " bytes of text that their character operations go through count as a turn); the run was stopped " +
             place + ".";
    case ProgramFailure::kNone:
      // kNone shares the general sentence below, so that each failure gives some text.
      break;
  }
  return "The programming statements failed " + place + ".";
}

// Makes at most one note for each kind of outcome, listing the places in source order, as in "3 at
// 12:5, 1 at 14:9".
std::vector<std::string> missing_value_notes(const ProgramMachine& machine) {
  struct Kind {
    ProgramOutcome outcome;
    const char* text;
  };
  static const Kind kKinds[] = {
      {ProgramOutcome::kMissingOperand, "Missing values were generated as a result of operations on missing values"},
      {ProgramOutcome::kDivisionByZero, "Division by zero gave missing values"},
      {ProgramOutcome::kInvalidOperation,
       "Mathematical operations could not be performed (an argument outside a function's domain, or a result out "
       "of range) and gave missing values"},
  };
  std::vector<std::string> notes;
  const std::vector<ProgramSite>& sites = machine.program().sites;
  // The indexes are sorted and not the sites, because outcome_count() needs the site's original
  // index.
  std::vector<size_t> order(sites.size());
  for (size_t s = 0; s < order.size(); ++s) order[s] = s;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return sites[a].line != sites[b].line ? sites[a].line < sites[b].line : sites[a].column < sites[b].column;
  });
  for (const Kind& kind : kKinds) {
    std::string places;
    size_t listed = 0, more = 0;
    for (size_t s : order) {
      const int64_t n = machine.outcome_count(kind.outcome, static_cast<int32_t>(s));
      if (n == 0) continue;
      // With 23 places, the first 20 are listed and the rest become "and 3 more places".
      if (listed == kListedPlaces) {
        ++more;
        continue;
      }
      places += (listed++ == 0 ? " " : ", ") + std::to_string(n) + " at " + std::to_string(sites[s].line) + ":" +
                std::to_string(sites[s].column);
    }
    // A kind that never occurred gives no note.
    if (listed == 0) continue;
    if (more > 0) places += ", and " + std::to_string(more) + " more places";
    notes.push_back(std::string(kind.text) + ". Each place is given by (number of times) at (line):(column):" +
                    places + ".");
  }
  return notes;
}

}  // namespace rt
