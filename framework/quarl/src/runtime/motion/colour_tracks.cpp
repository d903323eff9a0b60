/*
 * Decides when a changed property becomes a scene track and which value that track starts from.
 * commit_paint seeds a colour track with the earlier colour before springing to the new one;
 * ready_from_rest does the seeding for a float and leaves the animating to its caller. LastBuild
 * looks up where a node id stood in the previous build.
 */
#include "runtime/motion/colour_tracks.h"

#include "runtime/state/paint_tracks.h"

#include "quarl_motion/scene/scene.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

namespace {
constexpr std::uint8_t kColourKind = 5;
}

// A colour track exists only once a node already painted changes colour without the instant flag;
// from then on every commit feeds it. A first paint never animates in.
void commit_paint(MotionState& motion, const PaintColour& p) {
  // An unchanged colour leaves a running spring alone. An instant paint goes on even then, since a
  // track may still be on its way to that colour.
  if (!p.instant && p.earlier && *p.earlier == p.colour) return;
  const std::optional<std::uint32_t> slot = motion.scene.slot(p.node);
  const bool tracked = slot && motion.scene.has_track(*slot, p.prop);
  if (!tracked) {
    if (!p.earlier || p.instant) return;
    motion.scene.set(p.node, p.prop, kColourKind, *p.earlier);
  } else if (p.instant) {
    motion.scene.set(p.node, p.prop, kColourKind, p.colour);
    return;
  }
  motion.scene.animate(p.node, p.prop, kColourKind, p.colour,
                       quarl_motion::spring::Spring(p.duration, p.bounce));
}

}  // namespace quarl::runtime

namespace quarl::runtime::paint_tracks {

bool ready_from_rest(quarl_motion::scene::Scene& scene, quarl_motion::props::NodeId node,
                     quarl_motion::props::PropId prop, std::uint8_t kind, float rest,
                     float target) {
  const std::optional<std::uint32_t> slot = scene.slot(node);
  if (slot && scene.has_track(*slot, prop)) return true;
  if (target == rest) return false;
  scene.set(node, prop, kind, rest);
  return true;
}

void LastBuild::record(std::span<const types::Node> nodes) {
  ids_.clear();
  for (const types::Node& n : nodes) ids_.push_back(n.id);
  cursor_ = 0;
  // The new ids may reuse the same storage and size, which find could not tell from the old list.
  by_id_.reset();
}

std::optional<std::uint32_t> LastBuild::find(std::span<const types::NodeId> last,
                                             types::NodeId id) {
  // Lookups in list order need no map: after a hit at index 3, index 4 is tried first.
  if (cursor_ < last.size() && last[cursor_] == id) return static_cast<std::uint32_t>(cursor_++);
  if (!by_id_ || map_for_ != last.data() || map_size_ != last.size()) {
    by_id_.emplace();
    for (std::size_t i = 0; i < last.size(); ++i)
      by_id_->insert_or_assign(last[i].value, static_cast<std::uint32_t>(i));
    map_for_ = last.data();
    map_size_ = last.size();
  }
  const auto it = by_id_->find(id.value);
  if (it == by_id_->end()) return std::nullopt;
  cursor_ = it->second + 1;
  return it->second;
}

}  // namespace quarl::runtime::paint_tracks
