/*
 * Defines one message constant, 815, a value low/low_messages.h also uses.
 */
#pragma once

#include <cstdint>

inline constexpr int32_t kMessageBayesSeedTooLarge = 815;
