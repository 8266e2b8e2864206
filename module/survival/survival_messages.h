// Numbered messages of the survival estimates (catalogue 405).
#pragma once

#include <cstdint>

#include "host/message_catalogues.h"

// The product-limit solve reached its iteration cap (arguments: the number
// of event times, the cap). Our own number.
inline constexpr int32_t kMessageProductLimitCapped = 9120;

// The BASELINE covariate sets (arguments: the covariate set's number).
inline constexpr int32_t kMessageCovariateSetUnusable = 681;
inline constexpr int32_t kMessageNoCovariateSetUsable = 682;
inline constexpr int32_t kMessageCovariateSetRiskTooLarge = 683;
// The model holds a LAG effect: no BASELINE curves for the BY group.
inline constexpr int32_t kMessageBaselineWithLag = 739;
// The limits of the cumulative incidence are not computed: under
// NOTRUNCATE (fractional frequencies); and, our own number, when
// programming statements compute the covariates from the time.
inline constexpr int32_t kMessageCifLimitsWithNotruncate = 847;
inline constexpr int32_t kMessageCifLimitsWithTimeProgram = 9141;
// COVARIATES= has no observation for the BY group. Our own number.
inline constexpr int32_t kMessageNoCovariatesForGroup = 9201;
// ORDER=SORTED, and the BY group's statistics were not computed (its data
// could not be prepared, or its work areas not had): OUT= lists its
// observations in input order. Our own number.
inline constexpr int32_t kMessageSortedOrderNotFollowed = 9720;

// A GROUP= level (or, without GROUP=, the whole BY group) has no
// observation whose covariates can be used: the direct-adjusted curves of
// the BY group are not computed. Our own number.
inline constexpr int32_t kMessageNoAdjustmentRows = 9220;
