// Numbered messages of the ASSESS checks (catalogue 405) and the
// catalogue-0 labels of their tables and graphs.
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// Labels (catalogue 0): the plot data of a column and of a parameter, the
// residual column, the graphs, the supremum-test tables; the graphs'
// subtitles for no path and one path (of several resamples, or the only
// one). Messages: a simulated path's column label and the subtitles of
// several paths (their number); memory refused; no event.
inline constexpr int32_t kLabelAssessResiduals = 175;
inline constexpr int32_t kLabelAssessResidual = 177;
inline constexpr int32_t kLabelAssessResidualSum = 176;  // under ASSESS RESIDUALS
inline constexpr int32_t kLabelAssessResidualPanel = 179;
inline constexpr int32_t kLabelAssessResidualGraph = 180;
inline constexpr int32_t kLabelAssessScores = 181;
inline constexpr int32_t kLabelAssessScore = 182;
inline constexpr int32_t kLabelAssessScoreGraph = 183;
inline constexpr int32_t kLabelFunctionalFormTest = 185;
inline constexpr int32_t kLabelProportionalHazardsTest = 186;
inline constexpr int32_t kLabelObservedPathOnly = 685;
inline constexpr int32_t kLabelFirstSimulatedPath = 688;
inline constexpr int32_t kLabelOneSimulatedPath = 689;
inline constexpr int32_t kMessageSimulatedPathLabel = 178;
inline constexpr int32_t kMessageFirstSimulatedPaths = 686;
inline constexpr int32_t kMessageAllSimulatedPaths = 687;
inline constexpr int32_t kMessageAssessNoMemory = 184;
inline constexpr int32_t kMessageAssessNoEvents = 635;
