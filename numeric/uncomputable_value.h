// Missing values in the numeric library: the host's missing values
// (missing_values.h), whose test and construction are defined there once.
// The library writes the ordinary kind wherever a value cannot be computed.
#pragma once

#include "missing_values.h"

inline constexpr uint8_t kMissingKindUncomputable = kMissingOrdinary;
