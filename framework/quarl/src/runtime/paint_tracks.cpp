/*
 * Keeps the node ids of the last build and finds an id's position in such a list. find first tries
 * the place after its last hit, so lookups in list order need no map; a miss there builds one.
 */
#include "runtime/paint_tracks.h"
#include "runtime/types.h"

namespace quarl::runtime::paint_tracks {

void LastBuild::record(std::span<const types::Node> nodes) {
  ids_.clear();
  for (const types::Node& n : nodes) ids_.push_back(n.id);
  cursor_ = 0;
  // Dropped by hand, as a refilled list can keep the address and length find compares.
  by_id_.reset();
}

std::optional<std::uint32_t> LastBuild::find(std::span<const types::NodeId> last,
                                             types::NodeId id) {
  if (cursor_ < last.size() && last[cursor_] == id) return static_cast<std::uint32_t>(cursor_++);
  if (!by_id_ || map_for_ != last.data() || map_size_ != last.size()) {
    by_id_.emplace();
    for (std::size_t i = 0; i < last.size(); ++i)
      by_id_->try_emplace(last[i].value, static_cast<std::uint32_t>(i));
    map_for_ = last.data();
    map_size_ = last.size();
  }
  const auto it = by_id_->find(id.value);
  if (it == by_id_->end()) return std::nullopt;
  cursor_ = it->second + 1;
  return it->second;
}

}  // namespace quarl::runtime::paint_tracks
