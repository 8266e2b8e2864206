// The parser's host services: the parse of a step's statements (table 148,
// slot 39), the per-statement and per-token requests of the module's parser
// callbacks (table 40) and the discard of the programming-statement
// workspace (148/59).
#pragma once

#include <string>

namespace rt {

class Host;

void install_parser_services(Host& host);

// The text of the step about to run: its statements after PROC up to RUN;,
// the line on which they begin and the column of that line where the text
// begins (1 for a text that holds its line from the start, PROC and all).
// host_compile_program parses it.
void set_step_source(const std::string& text, int first_line, int first_column = 1);

}  // namespace rt
