// The effect-syntax actions the host parser calls at the grammar's effect
// reductions of MODEL and the statements after it. Nothing is returned to
// the parser: a failure writes a numbered message and sets the parse
// completion code, after which every later call does nothing.
#pragma once

#include <cstdint>

#include "effect_syntax.h"
#include "parse_record.h"

void on_effect_syntax_action(ParserContext* parser, ParserToken* token, const EffectSyntaxAction* action);

// Stores on_effect_syntax_action in the record's syntax-action slot when the
// slot is empty. Returns 0.
int32_t install_effect_syntax_handler(ParseRecord* record);
