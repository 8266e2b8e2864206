// The level pass's shortcut for a design of continuous variables alone.
//
// Such a pass gives no more than each continuous variable's smallest and
// largest value over the usable observations (those with no missing
// continuous value). When the host can summarize the input's columns and
// none of the design's variables has a missing value, every observation is
// usable, so the columns' ranges are those ranges, and the observations
// need not be read one by one.
#pragma once

#include "design/levels/design_context.h"

// Whether the design is of that kind, read plainly from its input:
// `default_reads` says that the context reads through the default closures
// (no closures of its caller's). Anything beyond the ranges (CLASS
// variables, constructed effects, lags, variables of the programming
// statements, an observation hook, the alternative input, a pass that
// keeps unusable observations) needs the pass.
bool design_needs_only_ranges(const DesignContext* context, bool default_reads);

// Sets every continuous variable's range from the host's summaries of the
// input's columns, and leaves the design, the context and the handle as the
// pass would; false, and nothing changed, when the host refuses, a variable
// has a missing value or there is no observation: then the pass must run.
bool set_ranges_from_column_summaries(DesignContext* context);
