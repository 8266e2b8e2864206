// Numbered messages of the BAYES statement's settings (catalogue 405).
#pragma once

#include <cstdint>

inline constexpr int32_t kMessageBayesSeedTooLarge = 815;        // (largest seed)
inline constexpr int32_t kMessageBayesNmcTooSmall = 239;         // (value)
inline constexpr int32_t kMessageBayesThinTooSmall = 240;        // (value)
inline constexpr int32_t kMessageBayesAlphaRange = 250;
inline constexpr int32_t kMessageBayesPercentRange = 411;
inline constexpr int32_t kMessageBayesArmsWithRandom = 789;
inline constexpr int32_t kMessageBayesArmsWithSpline = 881;
inline constexpr int32_t kMessageBayesAbscissaOrder = 549;
inline constexpr int32_t kMessageBayesAbscissaRange = 550;
inline constexpr int32_t kMessageBayesAbscissaTooFew = 556;
inline constexpr int32_t kMessageBayesRelvarNotPositive = 190;
inline constexpr int32_t kMessageBayesVarNotPositive = 199;
inline constexpr int32_t kMessageBayesRelshapeNotPositive = 337;
inline constexpr int32_t kMessageBayesShapeNotPositive = 338;
inline constexpr int32_t kMessageBayesIscaleNotPositive = 339;
inline constexpr int32_t kMessageBayesGNotPositive = 741;
inline constexpr int32_t kMessageBayesZellnerWithRwm = 730;
inline constexpr int32_t kMessageBayesDiagnosticsNone = 385;
inline constexpr int32_t kMessageBayesStatisticsNone = 387;
inline constexpr int32_t kMessageBayesGraphicsOff = 520;
inline constexpr int32_t kMessageBayesNegativeLag = 401;         // (value)
inline constexpr int32_t kMessageBayesGelmanWithRandom = 799;
inline constexpr int32_t kMessageBayesGelmanChains = 544;        // (value)
inline constexpr int32_t kMessageBayesGelmanAlpha = 489;
inline constexpr int32_t kMessageBayesGewekeFrac1 = 541;         // (FRAC1=, FRAC2=)
inline constexpr int32_t kMessageBayesGewekeFrac2 = 542;         // (FRAC1=, FRAC2=)
inline constexpr int32_t kMessageBayesGewekeOrder = 543;         // (FRAC1=, FRAC2=)
inline constexpr int32_t kMessageBayesRafteryQuantile = 545;     // (value)
inline constexpr int32_t kMessageBayesRafteryAccuracy = 546;
inline constexpr int32_t kMessageBayesRafteryProbability = 547;
inline constexpr int32_t kMessageBayesRafteryEpsilon = 548;
inline constexpr int32_t kMessageBayesHeidelSalpha = 318;        // (value)
inline constexpr int32_t kMessageBayesHeidelHalpha = 319;
inline constexpr int32_t kMessageBayesHeidelEps = 288;
inline constexpr int32_t kMessageBayesPiecewiseWithSpline = 882;
inline constexpr int32_t kMessageBayesPiecewiseWithRandom = 790;
inline constexpr int32_t kMessageBayesSplineWithRandom = 883;
inline constexpr int32_t kMessageBayesHazardAndLoghazard = 238;
inline constexpr int32_t kMessageBayesNegativeBoundary = 200;
inline constexpr int32_t kMessageBayesIntervalsAndN = 237;
// More than 24 ABSCISSA= points: the sampler's hull holds at most 24
// starting points (our own number).
inline constexpr int32_t kMessageBayesAbscissaTooMany = 9300;    // (count, largest)
// Repeated ABSCISSA= points, or points at the ends of [-5, 5] (our own
// number): the starting points must lie strictly inside the search interval.
inline constexpr int32_t kMessageBayesAbscissaRepeated = 9301;
// KNOTS= of the spline baseline needs at least two times, each positive
// (the model takes their logarithms) and above the one before.
inline constexpr int32_t kMessageBayesKnotsInvalid = 9460;
