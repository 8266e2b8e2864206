// Numbered messages and labels of the Bayesian reporting.
#pragma once

#include <cstdint>

// Parameter columns are at least this wide.
inline constexpr int32_t kLeastNameWidth = 8;

// Catalogue 405.
inline constexpr int32_t kMessageRafteryShortChain = 504;    // (minimum draws, kept draws)
inline constexpr int32_t kMessageLagLabel = 565;             // (lag)
inline constexpr int32_t kMessageGelmanUpperLabel = 582;     // (percentage)

// Catalogue 0 labels.
inline constexpr int32_t kLabelPostSummaries = 472;
inline constexpr int32_t kLabelPostIntervals = 473;
inline constexpr int32_t kLabelGeweke = 474;
inline constexpr int32_t kLabelGelman = 475;
inline constexpr int32_t kLabelRaftery = 476;
inline constexpr int32_t kLabelHeidelberger = 477;
inline constexpr int32_t kLabelAutoCorr = 478;
inline constexpr int32_t kLabelEss = 479;
inline constexpr int32_t kLabelMcse = 480;
inline constexpr int32_t kTextPostCovTitle = 491;
inline constexpr int32_t kTextPostCorrTitle = 501;
inline constexpr int32_t kLabelStatsGroup = 502;
inline constexpr int32_t kLabelDiagnosticsGroup = 503;
inline constexpr int32_t kLabelStationarityTest = 577;
inline constexpr int32_t kLabelHalfwidthTest = 578;
inline constexpr int32_t kLabelPostSumInt = 814;

// The diagnostic plots.
inline constexpr int32_t kMessagePanelNumber = 450;          // (panel)
inline constexpr int32_t kMessageTADPanelDescription = 612;  // (name length, name)
inline constexpr int32_t kMessageTracePanelsDescription = 613;   // TAPanel, then TDPanel 614, ADPanel 615,
                                                                 // TracePanel 616, AutoCorrPanel 617,
                                                                 // DensityPanel 618 (panel)
inline constexpr int32_t kMessageTraceDescription = 619;     // then 620 autocorrelation, 621 density (name)
inline constexpr int32_t kLabelTADGroup = 451;               // then 452 TA, 453 TD, 454 AD, 455 trace,
                                                             // 456 autocorrelation, 457 density
inline constexpr int32_t kLabelTraceEntry = 458;             // then 459 autocorrelation, 460 density
inline constexpr int32_t kLabelPlotSample = 562;
inline constexpr int32_t kLabelParmInfo = 636;
