// Numbered messages the front end writes: catalogue and message numbers.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// A feature whose subsystem is not built yet (argument: its name). Our own
// number, above the catalogue's numbered range.
inline constexpr int32_t kMessageNotYetAvailable = 9001;
