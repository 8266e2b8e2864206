/*
 * Settles the column names one by one in column order. Each name is looked up in a tree of the
 * names settled before it; a hit raises the counter of the name found, writes that number into the
 * new name and looks again. The settled text then joins the tree, so later columns are checked
 * against renamed columns too. The tree lives in a pool of its own that is dropped at the end,
 * while longer replacement names come from the context's pool.
 */
#include "design/description/unique_parameter_names.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "design/description/design_model.h"
#include "design/description/name_entries.h"
#include "design/design_memory.h"
#include "design/levels/balanced_tree.h"
#include "design/levels/design_context.h"
#include "design/rows/tree_keys.h"
#include "host/host_entries.h"

namespace {

constexpr int32_t kNamePoolKind = 0;
constexpr int32_t kNamePoolBlock = 1024;

struct NameNode {
  TreeNode header;
  int32_t counter;   // how many times the name was met
  char text[1];      // width characters and a NUL
};
constexpr int32_t kTextOffset = static_cast<int32_t>(offsetof(NameNode, text));

}  // namespace

// A name node holds at most the short name field and a NUL.
double unique_name_bytes() { return kTextOffset + kShortNameField + 1.0; }

void make_parameter_names_unique(DesignContext* context) {
  DesignModel* design = context->design;
  const int32_t columns = design->column_count;
  if (columns == 0 || design->parameter_names == nullptr) return;
  // Room for the longest name and the digits of the largest counter.
  const auto digits_room = static_cast<int32_t>(std::log10(static_cast<float>(columns) + 1.0f));
  // With 12 columns and a longest name of 5, log10(13) is cut to 1 and the width is 5 + 1 + 1 = 7,
  // unless the host's limit is lower.
  const int32_t width = std::max(1, std::min(host_max_name_length(), design->longest_name + digits_room + 1));
  HostPool* names_pool = create_pool_or_end_step(kNamePoolBlock, kNamePoolKind, "the parameter names");
  HostPool* pool = context->input->pool;
  TreeNode* root = nullptr;
  for (int32_t j = 0; j < columns; ++j) {
    auto* node = static_cast<NameNode*>(allocate_cleared(names_pool, kTextOffset + width + 1.0, 1));
    node->counter = 1;
    std::memset(node->text, ' ', static_cast<size_t>(width));
    const char* name = design->parameter_names[j] != nullptr ? design->parameter_names[j] : "";
    const auto n = static_cast<int32_t>(std::min<size_t>(std::strlen(name), static_cast<size_t>(width)));
    std::memcpy(node->text, name, static_cast<size_t>(n));
    node->text[n] = '\0';

    bool changed = false;
    if (j > 0) {
      for (TreeNode* found = find_tree_node(&root, node, 0, kTextOffset, compare_name_keys); found != nullptr;
           found = find_tree_node(&root, node, 0, kTextOffset, compare_name_keys)) {
        const int32_t k = ++reinterpret_cast<NameNode*>(found)->counter;
        char digits[16];
        const int d = std::snprintf(digits, sizeof digits, "%d", k);
        // Digits that no longer fit the width leave the name repeated.
        if (d > width) break;
        // Digits start at the end of the original name, so a retry replaces the last number: with
        // A and A2 taken, another A tries A2 twice, raising the counter of A2, and settles on A3.
        // At width 8, ABCDEFGH becomes ABCDEFG2.
        const int32_t at = n + d <= width ? n : width - d;
        std::memcpy(node->text + at, digits, static_cast<size_t>(d));
        node->text[at + d] = '\0';
        changed = true;
      }
    }
    if (changed) {
      const size_t length = std::strlen(node->text);
      // The node holds its own copy of the text, so the old block can be freed before the copy; a
      // text that is not longer overwrites the old one in place.
      if (length > std::strlen(name)) {
        if (design->parameter_names[j] != nullptr) pool_free(pool, design->parameter_names[j]);
        design->parameter_names[j] = allocate_array<char>(pool, static_cast<double>(length) + 1);
      }
      std::memcpy(design->parameter_names[j], node->text, length + 1);
      design->longest_name = std::max(design->longest_name, static_cast<int32_t>(length));
      design->pass_options |= kPassNamesChanged;
    }
    ztrebld(&root, &node->header, 0, kTextOffset, compare_name_keys);
  }
  host_destroy_pool(names_pool);
}
