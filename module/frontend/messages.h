// Numbered messages the front end writes: catalogue and message numbers.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// A feature whose subsystem is not built yet (argument: its name). Our own
// number, above the catalogue's numbered range.
inline constexpr int32_t kMessageNotYetAvailable = 9001;

// Statement order and statement kinds (catalogue 405).
inline constexpr int32_t kMessageRepeatedStatement = 119;      // (count, name length, name)
inline constexpr int32_t kMessageClassAfterModel = 390;
inline constexpr int32_t kMessageStatementBeforeModel = 391;   // (name length, name)
inline constexpr int32_t kMessageEffectPlotRefused = 864;
inline constexpr int32_t kMessageNoModelStatement = 105;
