// The balanced-tree services: insertion by key bytes into a height-balanced
// tree of caller nodes (10/2) and threading a tree into an in-order list
// (10/3). The nodes begin with the TreeNode header; the services keep no
// state and never allocate nodes.
#pragma once

namespace rt {
class Host;
void install_tree_services(Host& host);
}  // namespace rt
