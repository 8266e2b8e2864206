// The ROC bridge's tables: what each BY group's analyses found, by model.
#pragma once

#include "bridge_objects.h"
#include "bridges/concordance_analysis.h"
#include "bridges/roc_sample.h"

namespace rt {

class OutputSystem;

// "Concordance" and, with DIFF, "ConcordanceDiff".
void print_concordance_tables(OutputSystem& output, const RocSettings& settings, const RocGroupSample& sample,
                              const ConcordanceResults& results);

}  // namespace rt
