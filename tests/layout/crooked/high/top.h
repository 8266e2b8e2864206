// A high folder that includes the low one, closing a circle.
#pragma once
#include "low/base.h"
