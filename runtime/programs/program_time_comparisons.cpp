/*
 * Finds the comparisons in compiled code that read one numeric variable, then works out how far
 * that variable can move before a comparison changes its result. The search gives up with nullopt
 * as soon as the variable is used in a way it does not accept, so a returned list covers each
 * direct push of the slot. The side recorded there tells the narrowing step which way round to
 * order the operands. Narrowing intersects into the caller's window, so successive calls
 * accumulate.
 */
#include "programs/program_time_comparisons.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "missing_values.h"
#include "programs/program_arithmetic.h"

namespace rt {
namespace {

bool plain_push_of_other(const ProgramInstruction& in, int32_t slot) {
  return in.op == ProgramOp::kPushNumber || (in.op == ProgramOp::kPushVariable && in.operand != slot);
}

// The element is picked at run time, so an array that merely contains the slot counts as touching
// it.
bool array_holds(const ProgramArray& array, int32_t slot) {
  return !array.character && std::find(array.elements.begin(), array.elements.end(), slot) != array.elements.end();
}

// Every instruction some jump may land on.
std::vector<bool> jump_targets(const std::vector<ProgramInstruction>& code) {
  // One entry more than the code, since a jump may land just past the last instruction.
  std::vector<bool> target(code.size() + 1, false);
  auto mark = [&target](int32_t at) {
    if (at >= 0 && static_cast<size_t>(at) < target.size()) target[static_cast<size_t>(at)] = true;
  };
  for (const ProgramInstruction& in : code) switch (in.op) {
      case ProgramOp::kAndJump:
      case ProgramOp::kOrJump:
      case ProgramOp::kJump:
      case ProgramOp::kJumpIfFalse:
      case ProgramOp::kLoopBack: mark(in.operand); break;
      // These two carry their destination in `target`, not in `operand`.
      case ProgramOp::kLoopTest:
      case ProgramOp::kLoopNext: mark(in.target); break;
      default: break;
    }
  return target;
}

// Whether the comparison, as a truth value, holds for a value of the
// variable ordered `order` (-1, 0, 1) against the other value.
bool holds(ProgramComparison how, ProgramTimeSide side, int order) {
  return comparison_holds(how, side == kTimeOnRight ? -order : order);
}

}  // namespace

std::optional<std::vector<TimeComparison>> find_time_comparisons(const CompiledProgram& program, int32_t slot) {
  const std::vector<ProgramInstruction>& code = program.code;
  const std::vector<bool> target = jump_targets(code);
  // A compare that is also a jump target could be reached with other operands on the stack, so it
  // does not qualify.
  auto compare_at = [&](size_t at) {
    return at < code.size() && code[at].op == ProgramOp::kCompare && !target[at];
  };
  std::vector<TimeComparison> found;
  for (size_t i = 0; i < code.size(); ++i) {
    const ProgramInstruction& in = code[i];
    switch (in.op) {
      case ProgramOp::kPushVariable:
        if (in.operand != slot) break;
        // Pushed last, the variable is the right operand; with one plain push between it and the
        // compare, it is the left.
        if (compare_at(i + 1)) {
          found.push_back({static_cast<int32_t>(i + 1), kTimeOnRight});
        } else if (i + 1 < code.size() && plain_push_of_other(code[i + 1], slot) && !target[i + 1] &&
                   compare_at(i + 2)) {
          found.push_back({static_cast<int32_t>(i + 2), kTimeOnLeft});
        } else {
          return std::nullopt;
        }
        break;
      case ProgramOp::kStore:
        if (in.operand == slot) return std::nullopt;
        break;
      case ProgramOp::kPushElement:
      case ProgramOp::kStoreElement:
        if (array_holds(program.arrays[static_cast<size_t>(in.operand)], slot)) return std::nullopt;
        break;
      case ProgramOp::kLoopStart:
        if (program.loops[static_cast<size_t>(in.operand)].index_slot == slot) return std::nullopt;
        break;
      case ProgramOp::kJumpToSlot:
      case ProgramOp::kPut: return std::nullopt;
      default: break;
    }
  }
  for (const ProgramVariable& v : program.variables)
    if (!v.character && v.slot == slot && (v.retained || v.data_set_number == 0)) return std::nullopt;
  return found;
}

// Both ends of the window are inclusive. For variable < 10 on the left, time 5 gives true and a
// high just below 10; time 12 gives false and a low of exactly 10. A missing operand leaves the
// window as it was.
void narrow_time_window(ProgramComparison how, ProgramTimeSide side, double time, double other, TimeWindow* window) {
  if (is_missing(other) || is_missing(time)) return;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const int here = compare_program_numbers(time, other);
  const bool outcome = holds(how, side, here);
  // The values below, at and above `other` that keep the outcome, taken
  // outwards from `time` while they do.
  const bool below = holds(how, side, -1) == outcome, at = holds(how, side, 0) == outcome,
             above = holds(how, side, 1) == outcome;
  double low = -kInfinity, high = kInfinity;
  // If equality flips the outcome, the bound stops one double short of `other`.
  if (here > 0) low = !at ? std::nextafter(other, kInfinity) : below ? -kInfinity : other;
  if (here == 0) {
    low = below ? -kInfinity : other;
    high = above ? kInfinity : other;
  }
  if (here < 0) high = !at ? std::nextafter(other, -kInfinity) : above ? kInfinity : other;
  window->low = std::max(window->low, low);
  window->high = std::min(window->high, high);
}

}  // namespace rt
