// The ROC bridge's numbered messages (catalogue 405, the texts in
// message_catalogue.cpp), written through the host's message service as
// the procedure's are, so that they reach the log and its records alike.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace rt {

enum RocMessage : int32_t {
  kRocEffectsNotInModel = 9180,     // (label)
  kRocStatementFormLeftOut = 9181,  // (option, line)
  kRocOutOfMemory = 9182,
  kRocMainModelLeftOut = 9183,      // (reason)
  kRocNothingToCompare = 9184,
  kRocSeedUsed = 9185,              // (what, seed)
  kRocSpanOutOfRange = 9186,        // (span, span used)
  kRocAucUndefined = 9187,          // (model, time)
  kRocTicksNotDrawn = 9188,
  kRocEstimateOutsideUnitSquare = 9600,    // (method, model, time, area, lowest and highest rate)
  kRocEventTimesOutsideUnitSquare = 9601,  // (method, model, event times, the first)
};

inline constexpr int32_t kRocMessageCatalogue = 405;

template <class... Arguments>
void write_roc_message(RocMessage number, Arguments... arguments) {
  current_host().tables().installed<host_service::host_write_message>()(kRocMessageCatalogue, number, arguments...);
}

}  // namespace rt
