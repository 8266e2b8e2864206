// The TEST statement: its equations as the parser encoded them (codes,
// names and numbers in source order), its label and its print options.
// The TEST compiler turns the equations into hypothesis rows later.
#include "frontend/ground/analysis_requests.h"
#include "frontend/statements/option_slots.h"
#include "frontend/ground/step_memory.h"

namespace {

constexpr int kCodeSlot = 1, kNameSlot = 2, kNumberSlot = 3, kLabelSlot = 4;
constexpr uint8_t kCoefficients = 0x08, kAverageOnly = 0x10, kAverage = 0x20, kPrint = 0x40;  // flag byte 0

uint8_t average_kind(const StatementNode* node) {
  if (flag_set(node, 0, kAverageOnly)) return kTestAverageOnly;
  if (flag_set(node, 0, kAverage)) return kTestAverageAlso;
  return kTestAverageNone;
}

}  // namespace

void apply_test_options(StepLedger* ledger, StepSettings* settings, StatementNode* node) {
  auto* request = make_step_record<TestRequest>(ledger);
  if (const TextValue* label = slot_text(node, kLabelSlot); label != nullptr) {
    request->label_length = label->length;
    request->label = label->text;
  }
  request->code_count = slot_integer_count(node, kCodeSlot);
  request->codes = slot_integers(node, kCodeSlot);
  request->name_count = slot_list_count(node, kNameSlot);
  request->names = static_cast<const TextListBlock*>(option_slot(node, kNameSlot).pointer);
  request->numbers = slot_numbers(node, kNumberSlot);
  request->print = flag_set(node, 0, kPrint) ? 1 : 0;
  request->average_kind = average_kind(node);
  request->coefficients = flag_set(node, 0, kCoefficients) ? 1 : 0;
  append_request(settings->test_requests, request);
}
