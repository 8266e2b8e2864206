// The numbered messages of the MCMC library (catalogue 943).
#pragma once

#include <cstdint>

enum McmcMessage : int32_t {
  kMsgMissingDrawsDropped = 5110,    // name, dropped, kept
  kMsgCovarianceUpdateKept = 5112,   // the tuned covariance did not factor: the previous one is kept
  kMsgStartLogPostMissing = 5116,    // the start point has no posterior value
  kMsgTargetOutOfRange = 5117,       // lowest, highest
  kMsgNoStartPoint = 5119,
  kMsgNoUsableDraws = 5111,          // name
  kMsgEssLagLimit = 5915,            // lag limit, name
  kMsgGewekeFirstFraction = 5950,    // fraction
  kMsgGewekeLastFraction = 5951,     // fraction
  kMsgGewekeFractionSum = 5952,      // fractions (and the defaults in the test)
  kMsgStationarityAlpha = 5953,
  kMsgHalfwidthAlpha = 5954,
  kMsgHalfwidthEpsilon = 5955,
  kMsgHpdSortFailed = 5957,          // name
  kMsgRafterySortFailed = 5958,      // name
  kMsgRafteryChainShort = 5959,      // n, Nmin
  kMsgGelmanQuantileFailed = 5960,   // name
  kMsgSpectralMissing = 5961,
  kMsgSpectralShort = 5962,
  kMsgRafteryNoTransitions = 5964,   // name
  kMsgGewekeZeroVariance = 5965,     // name
  kMsgHeidelbergerZeroDensity = 5966,  // name
  kMsgGelmanOneChain = 5967,         // name
  kMsgGelmanOneDraw = 5968,          // name, n
  kMsgGelmanIdenticalChains = 5969,  // name, m
  kMsgSpectralFitFailed = 5971,
  kMsgChainShort = 5972,             // minimum length
  kMsgGewekeWindowsShort = 5973,     // minimum length
  kMsgSeriesMissing = 5974,          // name
  kMsgHeidelbergerFitFailed = 5976,  // name
  kMsgGewekeLastShort = 5977,        // percentage
  kMsgGewekeFirstShort = 5978,       // percentage
  kMsgGewekeLastFitFailed = 5981,    // percentage, name
  kMsgGewekeFirstFitFailed = 5982,   // percentage, name
  kMsgHalfwidthMissing = 5983,       // name
  kMsgHalfwidthFitFailed = 5985,     // name
  kMsgHalfwidthShort = 5986,         // name, minimum length
  kMsgNoMemory = 5987,
  kMsgHeidelbergerShort = 5989,
  kMsgRafteryQuantile = 5990,
  kMsgRafteryAccuracy = 5991,
  kMsgRafteryProbability = 5992,
  kMsgRafteryEpsilon = 5993,
  kMsgGewekeAlpha = 5994,
};

// The fewest values the spectral diagnostics work with.
inline constexpr int32_t kSpectralMinimumLength = 8;
