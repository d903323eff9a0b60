/*
 * Records in a stack's state which direct child it grows from, by walking the flat node list and
 * matching children against the transaction's requests. A match is stored at once and ends the
 * walk; without one, an earlier mark lasts while its child is still found.
 */
#include "runtime/commit/apply/named_growth.h"

#include <algorithm>

#include "runtime/commit/flatten.h"

namespace quarl::runtime::apply_growth {

bool bears_name(const types::Node& node, std::string_view name) {
  return node.cold.is_some() && node.cold->static_name && *node.cold->static_name == name;
}

void mark_named_growth(std::unordered_map<std::uint64_t, types::Stack, quarl::FxHash>& stacks,
                       std::span<const types::Node> list, std::uint32_t at,
                       std::span<const el::tx::NamedGrowth> requests) {
  const auto found = stacks.find(list[at].id.value);
  const bool marked = found != stacks.end() && found->second.grows_from;
  if (requests.empty() && !marked) return;
  bool kept = false;
  // Relies on a subtree lying right behind its root: with `at` 4, following parents 4, 5, 4, 2
  // stop the walk at the fourth.
  for (std::uint32_t c = at + 1; c < list.size() && list[c].parent && *list[c].parent >= at; ++c) {
    if (*list[c].parent != at) continue;
    const types::Node& child = list[c];
    const bool named =
        std::any_of(requests.begin(), requests.end(), [&](const el::tx::NamedGrowth& r) {
          return bears_name(child, r.name) && types::in_scope(child.path, r.scope);
        });
    if (named) {
      // This insertion can rehash the map and invalidate `found`, hence the immediate return.
      stacks[list[at].id.value].grows_from = child.id.value;
      return;
    }
    kept = kept || (marked && *found->second.grows_from == child.id.value);
  }
  if (marked && !kept) found->second.grows_from.reset();
}

}  // namespace quarl::runtime::apply_growth
