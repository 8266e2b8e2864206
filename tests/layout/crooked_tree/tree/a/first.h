// A folder of a tree that is one room: it may include its sibling.
#pragma once
#include "tree/b/second.h"
