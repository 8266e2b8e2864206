// Installs the message services: numbered messages written to the log
// (39/70) or formatted into a buffer (39/74), message texts (0/95), host text
// formatting (39/79), uncatalogued texts (39/89), status reports (39/130) and
// internal errors (206/6).
#pragma once

namespace rt {
class Host;
void install_message_services(Host& host);

// The line of the statement that the procedure is processing (the parse
// record's current statement: the one being parsed, or the one a statement
// handler works on), 0 when there is none.
int processed_statement_line();
}  // namespace rt
