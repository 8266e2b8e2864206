// Numbered messages of the Bayesian frailty analysis (catalogue 405).
#pragma once

#include <cstdint>

// The sampler stopped: nothing of the analysis is written.
inline constexpr int32_t kMessageFrailtySamplerFailed = 779;  // (status)
// Our own numbers.
// A host extension the analysis needs could not be loaded, or could not
// make its instance: the step ends (1012).
inline constexpr int32_t kMessageExtensionNotLoaded = 9490;   // (extension name)
inline constexpr int32_t kMessageExtensionNoInstance = 9491;  // (extension name)
// The group's records could not be held in memory for the sampler.
inline constexpr int32_t kMessageRecordsNotHeld = 9492;       // (records, bytes per record)
// The frailty fit left no estimates to report or sample beside.
inline constexpr int32_t kMessageNoFrailtyEstimates = 9493;
// The INITIAL= row's Theta is not a variance.
inline constexpr int32_t kMessageInitialThetaNotPositive = 9590;  // (value)
