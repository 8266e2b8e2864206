// The footnote of a table whose standard errors and Wald tests come from
// one of the covariance estimates, when nothing else in the table says
// which: always for the robust sandwich estimate (COVS), and for the
// model-based one when both kinds of table are shown. The text is handed
// to the table as its dynamic "CovarianceNote", which the host shows under
// the rows.
#pragma once

#include <cstdint>

#include "host/table_instance.h"

struct CovarianceNote {
  char text[160] = {};
  // `kind` 0 model-based, 1 sandwich; `both` when the tables of both kinds
  // are shown.
  CovarianceNote(int32_t kind, bool both);
  DynamicVariable dynamic() const { return text_dynamic("CovarianceNote", text); }
};
