// Numbered messages of the survival estimates (catalogue 405).
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// The product-limit solve reached its iteration cap (arguments: the number
// of event times, the cap). Our own number.
inline constexpr int32_t kMessageProductLimitCapped = 9120;
