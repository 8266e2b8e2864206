// The two routines that connect a step to the host's parser (the host's end
// of the step is the driver's: step/step_termination.h).
#pragma once

#include <cstdint>

#include "parse_record.h"

// Creates the step's ParseRecord in the host's step pool, stores it in the
// step context and reads the parser switches of the DEBUG system option
// ("SYN" and "SEM", in any case).
void prepare_parse_record();

// Called by the host parser as each statement begins: refuses EFFECTPLOT
// (3000), CLASS after MODEL and the statements that must follow MODEL
// (2000), and makes the model variable-list descriptor at the first MODEL
// statement. Returns 0.
int32_t on_statement_parsed(ParserContext* parser, void* unused, int64_t word1, int64_t word2);
