// The NLOPTIONS statement applied to the optimizer's options record, and the
// settings a handle starts with. The statement's option slots (the
// grammar's): 1 TECHNIQUE= (a keyword code), 2 MAXITER=, 3 MAXFUNC=,
// 4 MAXTIME=, 5 ABSCONV=, 6 ABSFCONV=, 7 ABSGCONV=, 8 ABSXCONV=, 9 FCONV=,
// 10 FCONV2=, 11 GCONV=, 12 GCONV2=, 13 XCONV=, 14 MINITER=; flag byte 0:
// 0x80 NOPRINT, 0x40 PHISTORY.
#pragma once

#include <cstdint>

#include "optimizer_records.h"
#include "statement_node.h"

namespace rt::optimizer {

// The settings of a new handle: the technique chosen per problem, the
// technique's own limits, GCONV=1E-8, ABSGCONV=1E-5, FCONV at the double
// precision, nothing printed.
void set_default_options(OptimizerOptionsRecord* options);

// Applies the statement. A technique this optimizer does not have is
// refused with a message in the log (nonzero result); the other settings
// are then left as they were.
int32_t apply_nloptions(OptimizerOptionsRecord* options, const StatementNode* statement);

}  // namespace rt::optimizer
