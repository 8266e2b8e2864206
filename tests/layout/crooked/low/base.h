// A low folder that reaches up: the include checker must refuse it.
#pragma once
#include "high/top.h"
