/*
 * Builds the display name of an effect node out of the names of its members. name_effect_node
 * collects text pieces through member_name, shortens them until they fit the state's name limit,
 * and writes them with their separators into the node's buffer. Fixed names, such as the one for
 * an effect too long to name, go through set_effect_name instead. Both writers call
 * ensure_name_room first, because the limit counts characters while the buffer is measured in
 * bytes. The pieces only point at texts held elsewhere, so nothing is copied until the name is
 * assembled.
 */
#include "design/syntax/effect_naming.h"

#include <algorithm>
#include <cstring>

#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/syntax/effect_nodes.h"
#include "design/syntax/list_reading.h"
#include "design/syntax/parse_access.h"
#include "design/syntax/text_measure.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/text_routines.h"
#include "variable_entry.h"

namespace {

constexpr int32_t kMaxNamePieces = 16;
constexpr char kLongName[] = "LONGNAME EFFECT";
constexpr char kAllParameters[] = "ALL_PARM";
constexpr char kResponsePiece[] = "_RESPONSE_";
constexpr char kIntercept[] = "Intercept";

// `bytes` says how much of the text to copy, `chars` how much the piece counts against the limit.
// Shortening lowers `chars` alone; `bytes` is brought into line once all cuts are made.
struct NamePiece {
  const char* text;
  int32_t bytes;
  int32_t chars;
  bool shortenable;
};

bool has_response_names(const StatementNode* statement) {
  const char* text;
  int32_t length;
  return get_list_text(statement_text_list(statement, kSlotResponseNames), 0, &text, &length) == 0;
}

// Gives the node a larger name buffer when its own, of the state's name
// buffer size, holds fewer than `bytes` bytes.
void ensure_name_room(EffectNode* node, int64_t bytes) {
  // The size compared is the one new_effect_node allocates, so it holds only while the state's
  // name limit stays as it was then. A larger request frees the old buffer without saving its
  // text: the caller must write the whole name afterwards, from a source outside that buffer.
  if (bytes <= effect_name_buffer_size(step_effect_syntax())) return;
  HostPool* pool = design_global_pool();
  if (node->name != nullptr) pool_free(pool, node->name);
  node->name = allocate_array<char>(pool, static_cast<double>(bytes));
}

}  // namespace

void set_effect_name(EffectNode* node, const char* text, int32_t length) {
  ensure_name_room(node, length + 1);
  std::memcpy(node->name, text, static_cast<size_t>(length));
  node->name[length] = '\0';
  node->name_length = static_cast<uint32_t>(length);
}

bool member_name(const EffectNode* node, int32_t code, int32_t list, const char** text, int32_t* length) {
  const EffectSyntaxState* state = step_effect_syntax();
  const ParseRecord* record = step_parse_record();
  // Constructed and extra-name codes count downwards: the first code is index 0, the one below it
  // index 1. A false return may leave both outputs untouched, so a caller that ignores the result
  // must preset them.
  if (is_constructed_code(code)) {
    int32_t i = kFirstConstructedCode - code;
    if (i >= state->effect_name_count) return false;
    *text = state->effect_names[i];
    *length = cstring_length(*text);
    return true;
  }
  if (is_extra_name_code(code)) {
    int32_t i = kFirstExtraNameCode - code;
    if (i >= state->extra_name_count) return false;
    *text = state->extra_names[i];
    *length = cstring_length(*text);
    return true;
  }
  if (code < 0) return false;
  // From here the code is a position, and the mode decides in what. Response names of the current
  // statement come before the factor list, and only when neither applies does the position index a
  // variable list. Continuous members skip both.
  if (list != kSlotContinuousList && node->kind == kEffectResponse &&
      has_response_names(record->current_statement))
    return get_list_text(statement_text_list(record->current_statement, kSlotResponseNames), code, text,
                         length) == 0;
  if (list != kSlotContinuousList && state->factor_list != 0)
    return get_list_text(statement_text_list(record->statements, state->factor_list), code, text, length) == 0;
  OptionSlot* items = variable_list(list);
  if (code >= list_count(items)) return false;
  VariableEntry* entry = nullptr;
  check_host_call(host_get_variable(record->input_data, list_items(items)[code], &entry));
  if (entry == nullptr) return false;
  *text = entry->name;
  *length = entry->name_length;
  return true;
}

void name_effect_node(EffectNode* node) {
  const EffectSyntaxState* state = step_effect_syntax();
  const int32_t piece_count = node->continuous.count + node->crossed.count + node->nested.count +
                              2 * node->valued.count;
  if (piece_count > kMaxNamePieces) {
    host_write_message(kCatalogueEffects, kMsgLongEffectName);
    set_effect_name(node, kLongName, sizeof kLongName - 1);
    return;
  }
  if (node->kind == kEffectAllParameters) {
    set_effect_name(node, kAllParameters, sizeof kAllParameters - 1);
    return;
  }

  // One slot more than the checked maximum, because the _RESPONSE_ piece is not part of
  // piece_count.
  NamePiece pieces[kMaxNamePieces + 1];
  int32_t n = 0;
  auto add = [&](const char* text, int32_t bytes, bool shortenable) {
    pieces[n++] = {text, bytes, count_characters(text, bytes), shortenable};
  };
  auto add_member = [&](int32_t code, int32_t list) {
    const char* text = "";
    int32_t length = 0;
    member_name(node, code, list, &text, &length);
    add(text, length, true);
  };
  for (int32_t i = 0; i < node->continuous.count; ++i) add_member(node->continuous.codes[i], kSlotContinuousList);
  for (int32_t i = 0; i < node->crossed.count; ++i) add_member(node->crossed.codes[i], kSlotClassList);
  if (node->kind == kEffectWithResponse) add(kResponsePiece, sizeof kResponsePiece - 1, true);
  const int32_t head_pieces = n;
  for (int32_t i = 0; i < node->nested.count; ++i) add_member(node->nested.codes[i], kSlotClassList);
  // Each pair adds two neighbouring pieces, name then value, which the assembly relies on when it
  // steps by two. The value is not shortenable, so only names give way to the limit.
  for (int32_t i = 0; i < node->valued.count; ++i) {
    add_member(node->valued.codes[i], kSlotClassList);
    const char* value = node->values.values[i].text;
    add(value, static_cast<int32_t>(trimmed_length(value, kNestedValueWidth)), false);
  }
  const bool nested_part = node->nested.count + node->valued.count > 0;

  // The length of the assembled name: every piece and its separator, one
  // more per valued pair; the last separator of a name without a nested part
  // is not written.
  int32_t total = node->valued.count;
  // For a*b(c) this gives 2 + 2 + 2 = 6, the length written, as the closing parenthesis takes the
  // place of the last separator. For a*b it gives 4, and the next line takes off the separator
  // that is dropped.
  for (int32_t i = 0; i < n; ++i) total += pieces[i].chars + 1;
  if (node->continuous.count + node->crossed.count > 0 && !nested_part) total -= 1;

  // Cut the longest pieces first, down to a common cap, until the name fits.
  int32_t cap = 0;
  for (int32_t i = 0; i < n; ++i)
    if (pieces[i].shortenable) cap = std::max(cap, pieces[i].chars);
  // Names of 10, 4 and 8 characters crossed under a limit of 20 start at a total of 24. Caps 9 and
  // 8 shorten the first to 8, then cap 7 takes one character from the first and one from the
  // third, ending at 7, 4 and 7 with two separators. The cap stops at 1, so no name is cut away
  // entirely.
  while (total > state->name_limit && cap > 1) {
    --cap;
    for (int32_t i = 0; i < n && total > state->name_limit; ++i) {
      if (!pieces[i].shortenable) continue;
      while (pieces[i].chars > cap && total > state->name_limit) {
        --pieces[i].chars;
        --total;
      }
    }
  }
  // Cuts were counted in characters, so the byte lengths are derived again here; copying by the
  // old ones would bring back the removed text.
  for (int32_t i = 0; i < n; ++i)
    pieces[i].bytes = bytes_of_characters(pieces[i].text, pieces[i].bytes, pieces[i].chars);
  if (total > state->name_limit) {
    host_write_message(kCatalogueEffects, kMsgLongEffectName);
    set_effect_name(node, kLongName, sizeof kLongName - 1);
    return;
  }
  if (total == 0) {
    set_effect_name(node, kIntercept, sizeof kIntercept - 1);
    return;
  }

  // Assemble: head pieces joined by '*'; a nested part in parentheses, its
  // valued pairs as name=value separated by blanks. A name of nested members
  // only is written without the parentheses. The limit counts characters,
  // and bytes that only continue a character count as none, so the buffer
  // is sized by bytes: every piece, one separator after each, the
  // terminator.
  int64_t bytes = n + 1;
  for (int32_t k = 0; k < n; ++k) bytes += pieces[k].bytes;
  ensure_name_room(node, bytes);
  char* out = node->name;
  int32_t pos = 0;
  auto put = [&](const NamePiece& p) {
    std::memcpy(out + pos, p.text, static_cast<size_t>(p.bytes));
    pos += p.bytes;
  };
  for (int32_t i = 0; i < head_pieces; ++i) {
    put(pieces[i]);
    out[pos++] = '*';
  }
  const bool parentheses = nested_part && head_pieces > 0;
  // The '*' written after the last head piece becomes the opening parenthesis, so no extra byte is
  // needed.
  if (parentheses) out[pos - 1] = '(';
  int32_t i = head_pieces;
  for (int32_t k = 0; k < node->nested.count; ++k, ++i) {
    put(pieces[i]);
    out[pos++] = '*';
  }
  for (int32_t k = 0; k < node->valued.count; ++k, i += 2) {
    // Only a '*' left by a nested member is replaced, giving a(b c=1). After '(' or an earlier
    // pair nothing changes, and the test on pos covers a name that starts with a pair.
    if (pos > 0 && out[pos - 1] == '*') out[pos - 1] = ' ';
    put(pieces[i]);
    out[pos++] = '=';
    put(pieces[i + 1]);
    out[pos++] = ' ';
  }
  // At least one piece was written, since a total of 0 returned above, so there is a trailing
  // separator to overwrite or drop.
  if (parentheses)
    out[pos - 1] = ')';
  else
    --pos;
  out[pos] = '\0';
  node->name_length = static_cast<uint32_t>(pos);
}
