// The floor above the tree.
#pragma once
