// The core requests with which a step registers its parse record before
// the parse (39/132, 39/118) and the three host handles it keeps in the
// record (39/116, 39/117, 39/119). This runtime keeps the registered record,
// so that a message written while a statement is processed can name its
// line; the handles are null.
#pragma once

struct ParseRecord;

namespace rt {
class Host;
void install_parse_record_services(Host& host);

// The parse record that the running step registered, or null.
const ParseRecord* registered_parse_record();
}  // namespace rt
