// Numbered messages of the competing-risks analyses (catalogue 405).
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// Our own numbers.
// The records of the largest stratum cannot be held in memory, which the
// likelihood over records fixed in time needs.
inline constexpr int32_t kMessageCompetingRecordsNotInMemory = 9140;
