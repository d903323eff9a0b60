// Paint tracks: when a colour or an interaction amount runs as a motion track, and the last paint
// build's node order, searched by id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_motion/props.h"
#include "runtime/state/types_fwd.h"

namespace quarl_motion::scene {
class Scene;
}

namespace quarl::runtime::paint_tracks {

// Whether the caller may animate `prop` now: true with a track (nothing changes); false when the
// target is the resting value (no track needed); else the property is set to `rest` first.
bool ready_from_rest(quarl_motion::scene::Scene& scene, quarl_motion::props::NodeId node,
                     quarl_motion::props::PropId prop, std::uint8_t kind, float rest, float target);

class LastBuild {
 public:
  // The node ids the build drew, in node order.
  void record(std::span<const types::Node> nodes);
  // A new commit's lookups start again at the front.
  void restart() { cursor_ = 0; }
  // Index of `id` in `last`: the running cursor first (lookups mostly come in node order), then a
  // map built on first need, where a repeated id answers its last index; none when absent.
  std::optional<std::uint32_t> find(std::span<const types::NodeId> last, types::NodeId id);
  const std::vector<types::NodeId>& ids() const { return ids_; }
  std::optional<std::uint32_t> find(types::NodeId id) { return find(ids_, id); }

 private:
  std::vector<types::NodeId> ids_;
  std::size_t cursor_ = 0;
  std::optional<std::unordered_map<std::uint64_t, std::uint32_t, FxHash>> by_id_;
  const types::NodeId* map_for_ = nullptr;
  std::size_t map_size_ = 0;
};

}  // namespace quarl::runtime::paint_tracks
