// The core requests with which a step registers its parse record before
// the parse (39/132, 39/118) and the three host handles it keeps in the
// record (39/116, 39/117, 39/119). This runtime keeps nothing behind them:
// the registration succeeds and the handles are null.
#pragma once

namespace rt {
class Host;
void install_parse_record_services(Host& host);
}  // namespace rt
