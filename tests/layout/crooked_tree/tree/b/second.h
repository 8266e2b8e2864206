// The sibling, which includes the first back (one room, no circle) and
// reaches up to a higher floor: the include checker must refuse that.
#pragma once
#include "top/above.h"
#include "tree/a/first.h"
