/*
 * Turns a parsed NLOPTIONS statement into the options record that the techniques and
 * convergence_met read. set_default_options has to fill the record first, because apply_nloptions
 * writes only the fields whose slots were given, plus the print level. A technique that is not
 * offered is logged and returns 1 before any field has changed; otherwise, and for a missing
 * statement, the result is 0.
 */
#include "optimizer/nloptions_settings.h"

#include <cfloat>
#include <cstdint>
#include <iterator>

#include "host/log.h"

namespace rt::optimizer {
namespace {

// The option slots and flags of the statement.
enum NloptionsSlot : int {
  kSlotTechnique = 1,
  kSlotMaxIterations = 2,
  kSlotMaxFunctionCalls = 3,
  kSlotMaxTime = 4,
  kSlotAbsconv = 5,
  kSlotAbsfconv = 6,
  kSlotAbsgconv = 7,
  kSlotAbsxconv = 8,
  kSlotFconv = 9,
  kSlotFconv2 = 10,
  kSlotGconv = 11,
  kSlotGconv2 = 12,
  kSlotXconv = 13,
  kSlotMinIterations = 14,
};
constexpr int kFlagByte = 0;
constexpr uint8_t kNoprintBit = 0x80;
constexpr uint8_t kPhistoryBit = 0x40;

// TECHNIQUE= keyword codes of the grammar, in code order.
constexpr const char* kTechniqueKeywords[] = {"NONE",   "NEWRAP", "NRRIDG", "TRUREG", "DBLDOG",
                                              "QUANEW", "CONGRA", "NMSIMP", "LEVMAR"};
// These codes are positions in kTechniqueKeywords, so a change in the table's order has to be
// matched here.
constexpr int kNewrap = 1;
constexpr int kNrridg = 2;
constexpr int kQuanew = 5;

// FCONV's default: the relative precision of a double.
constexpr double kDefaultFconv = DBL_EPSILON;
constexpr double kDefaultGconv = 1e-8;
constexpr double kDefaultAbsgconv = 1e-5;

bool slot_given(const StatementNode* node, int k) {
  const OptionSlot& s = node->options->slot[k];
  // A slot marked kSlotValue counts only when its kind is a number; a slot that does not count
  // leaves the default in force.
  return s.present == kSlotConstant || (s.present == kSlotValue && s.kind == kSlotKindNumber);
}

double slot_value(const StatementNode* node, int k) { return node->options->slot[k].value.number; }

void take_number(const StatementNode* node, int k, double* field) {
  if (slot_given(node, k)) *field = slot_value(node, k);
}

// Counts beyond the 32-bit range are as good as no limit.
void take_integer(const StatementNode* node, int k, int32_t* field) {
  if (!slot_given(node, k)) return;
  // Fractions are cut off, 12.7 to 12, and negative values become 0 rather than -1, which stands
  // for a limit left to the technique.
  const double v = slot_value(node, k);
  *field = v >= INT32_MAX ? INT32_MAX : v <= 0 ? 0 : static_cast<int32_t>(v);
}

}  // namespace

void set_default_options(OptimizerOptionsRecord* o) {
  o->print_level = kPrintNothing;
  o->technique = kTechniqueNotSet;
  // With a negative limit run_newton_raphson takes its own 50 iterations, whereas 0 stops it at
  // the start point.
  o->max_iterations = -1;
  o->max_function_calls = -1;
  o->min_iterations = 0;
  o->max_time = 0;
  // ABSCONV is off at the lowest double, since 0 is a valid target; the other criteria are off at
  // 0.
  o->absconv = -DBL_MAX;
  o->absfconv = 0;
  o->absgconv = kDefaultAbsgconv;
  o->absxconv = 0;
  o->fconv = kDefaultFconv;
  o->fconv2 = 0;
  o->gconv = kDefaultGconv;
  o->gconv2 = 0;
  o->xconv = 0;
}

int32_t apply_nloptions(OptimizerOptionsRecord* o, const StatementNode* node) {
  if (node == nullptr || node->options == nullptr) return 0;
  if (slot_given(node, kSlotTechnique)) {
    const int code = static_cast<int>(slot_value(node, kSlotTechnique));
    if (code == kNewrap || code == kNrridg) {
      o->technique = kTechniqueNewtonRaphson;
    } else if (code == kQuanew) {
      o->technique = kTechniqueQuasiNewton;
    } else {
      // The range check comes before the table lookup, so a code outside the table is logged as a
      // question mark.
      const bool known = code >= 0 && code < static_cast<int>(std::size(kTechniqueKeywords));
      log_line(LogClass::kError,
               "NLOPTIONS TECHNIQUE=%s is not available: the optimizer offers NEWRAP, NRRIDG (Newton-Raphson "
               "with ridging) and QUANEW (quasi-Newton).",
               known ? kTechniqueKeywords[code] : "?");
      return 1;
    }
  }
  take_integer(node, kSlotMaxIterations, &o->max_iterations);
  take_integer(node, kSlotMaxFunctionCalls, &o->max_function_calls);
  take_integer(node, kSlotMinIterations, &o->min_iterations);
  take_number(node, kSlotMaxTime, &o->max_time);
  take_number(node, kSlotAbsconv, &o->absconv);
  take_number(node, kSlotAbsfconv, &o->absfconv);
  take_number(node, kSlotAbsgconv, &o->absgconv);
  take_number(node, kSlotAbsxconv, &o->absxconv);
  take_number(node, kSlotFconv, &o->fconv);
  take_number(node, kSlotFconv2, &o->fconv2);
  take_number(node, kSlotGconv, &o->gconv);
  take_number(node, kSlotGconv2, &o->gconv2);
  take_number(node, kSlotXconv, &o->xconv);
  const uint8_t flags = node->flags[kFlagByte];
  // Once a statement is present the summary is the default level, and the no-print bit wins when
  // both bits are set.
  o->print_level = (flags & kNoprintBit) != 0    ? kPrintNothing
                   : (flags & kPhistoryBit) != 0 ? kPrintHistory
                                                 : kPrintSummary;
  return 0;
}

}  // namespace rt::optimizer
