#pragma once

#include <cstdint>

inline constexpr int32_t kMessageSeedTooLarge = 815;  // (largest seed)
inline constexpr int32_t kMessageEngineRefused = 815;  // catalogue 325

// Catalogue 0 labels.
inline constexpr int32_t kMessageEstimateLabel = 815;
