/*
 * Picks the ROC statements out of the step's statement list and turns each into an RocStatement
 * with its line, effects and label. read_roc_statements walks the list once and reads the options
 * through small helpers that return an empty result when a slot is absent or of another form. The
 * effects are kept as pointers to the parser's nodes, so those nodes must outlive the result.
 */
#include "bridges/roc_statements.h"

#include <cstring>
#include <span>
#include <string_view>

#include "bridges/roc_messages.h"
#include "effect_syntax.h"
#include "statement_node.h"

namespace rt {
namespace {

// Option slots and flag bits of the ROC statement.
constexpr int kEffectsSlot = 1;
constexpr int kSourceSlot = 3;
constexpr int kPredictorsSlot = 7;
constexpr int kLabelSlot = 8;

// Names fill a field of fixed length padded with blanks, so the character after the match must be
// a blank; a longer name that merely begins with ROC does not count. The length test comes first
// so that a name filling the field is not read past its end.
bool is_roc_statement(const StatementNode* node) {
  if (node->kind != kStatementProcedure) return false;
  auto named = [&](const char* name) {
    const size_t n = std::strlen(name);
    return std::strncmp(node->name, name, n) == 0 && (n == kStatementNameLength || node->name[n] == ' ');
  };
  return named("ROC") || named("MARKER");
}

// The slot number is checked against highest_slot before the array is touched, since a node may
// have fewer slots than are asked for.
bool slot_present(const StatementNode* node, int slot) {
  return slot <= node->highest_slot && node->options != nullptr && node->options->slot[slot].present != kSlotAbsent;
}

// The effect nodes of the statement's list (slot 1).
std::span<const EffectNode* const> statement_effects(const StatementNode* node) {
  if (!slot_present(node, kEffectsSlot)) return {};
  const OptionSlot& slot = node->options->slot[kEffectsSlot];
  if (slot.present != kSlotList || slot.pointer == nullptr) return {};
  return {static_cast<const EffectNode* const*>(slot.pointer), static_cast<size_t>(slot.value.list.count)};
}

// The view points into the node's own text and copies nothing.
std::string_view statement_text(const StatementNode* node, int slot) {
  if (!slot_present(node, slot)) return {};
  const OptionSlot& s = node->options->slot[slot];
  if (s.present != kSlotValue || s.kind != kSlotKindText || s.pointer == nullptr) return {};
  const auto* text = static_cast<const TextValue*>(s.pointer);
  return {text->text, text->length};
}

}  // namespace

bool read_roc_statements(const StatementNode* first, HostPool* pool, PoolVector<RocStatement>* out) {
  bool left_out = false;
  for (const StatementNode* node = first; node != nullptr; node = node->next) {
    if (!is_roc_statement(node)) continue;
    // Such a statement gets a message and is skipped while the others are still read; the return
    // value tells the caller that it happened. When both options are present, PRED= is the one
    // named.
    if (slot_present(node, kPredictorsSlot) || slot_present(node, kSourceSlot)) {
      write_roc_message(kRocStatementFormLeftOut, slot_present(node, kPredictorsSlot) ? "PRED=" : "SOURCE=",
                        node->line);
      left_out = true;
      continue;
    }
    RocStatement statement(pool);
    statement.line = node->line;
    for (const EffectNode* effect : statement_effects(node)) statement.effects.push_back(effect);
    const std::string_view label = statement_text(node, kLabelSlot);
    if (!label.empty()) {
      statement.label.assign(label);
    } else {
      // Without a label the effect names stand in, joined by blanks: Age and Sex give "Age Sex".
      // With no effects either, the label stays empty and the statement is still added.
      for (const EffectNode* effect : statement.effects) {
        if (!statement.label.empty()) statement.label += ' ';
        statement.label.append(effect->name, effect->name_length);
      }
    }
    out->push_back(std::move(statement));
  }
  return left_out;
}

}  // namespace rt
