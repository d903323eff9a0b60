/*
 * Holds the property tables and the query half of Scene, along with the writes that place a frame
 * at once. Calls by NodeId first turn the id into a slot through slots_, and an unknown node
 * yields an empty result or no effect. From the slot, property reads go to the track handle kept
 * in the node, while ids from 12 up are searched for in the store. Rectangles reported by rest and
 * world pass through snap_rect, whereas the resting test compares unsnapped values.
 */
#include <array>
#include <cmath>

#include "quarl_base/fatal.h"
#include "quarl_motion/scene/scene.h"

namespace quarl_motion::scene {

namespace {

constexpr std::string_view kNames[kSceneProps] = {"opacity",  "frame",  "offset",   "scale",
                                                  "rotation", "blur",   "radius",   "fill",
                                                  "mask",     "scroll", "presence", "travel"};
// Indexed by property id, so the order must match kNames. Values combine as bits: presence's 20 is
// opacity's 4 plus blur's 16.
constexpr std::uint32_t kCategories[kSceneProps] = {4, 3, 1, 18, 1, 16, 8, 64, 32, 1, 20, 3};

}  // namespace

std::string_view prop_name(PropId prop) {
  return prop.value < kSceneProps ? kNames[prop.value] : std::string_view();
}

std::uint32_t categories(PropId prop) {
  return prop.value < kSceneProps ? kCategories[prop.value] : 64;
}

float expected_seconds(const curve::Curve& curve) {
  switch (curve.kind()) {
    case curve::Curve::Kind::kSpring:
      return curve.get_if<spring::Spring>()->duration();
    case curve::Curve::Kind::kEased:
      return curve.get_if<curve::Eased>()->duration;
    case curve::Curve::Kind::kCubic:
      return curve.get_if<curve::Cubic>()->duration;
    case curve::Curve::Kind::kDecay:
      // The floor keeps a zero rate from dividing by zero: rate 4 gives 0.25 s, rate 0 gives 1000
      // s.
      return 1.0f / std::max(curve.get_if<curve::Decay>()->rate, 0.001f);
    case curve::Curve::Kind::kStill:
    default:
      return 0.0f;
  }
}

Scene::Scene() = default;
Scene::~Scene() = default;

std::optional<std::uint32_t> Scene::slot(NodeId node) const {
  const auto it = slots_.find(node.value);
  if (it == slots_.end()) return std::nullopt;
  return it->second;
}

bool Scene::has_base(PropId prop) {
  return prop.value < kSceneProps && prop != kScroll && prop != kTravel;
}

// Lanes not written stay 0, which is the base of offset, rotation, blur and mask. Scroll and
// travel also get zeros here, so base and at_base ask has_base first.
std::array<float, 4> Scene::base_lanes(const Node& n, PropId prop) const {
  std::array<float, 4> lanes{};
  switch (prop.value) {
    case 0:
      lanes[0] = n.opacity;
      break;
    case 1:
      value::write_lanes(n.frame, lanes);
      break;
    case 3:
    case 10:
      // Scale and presence rest at 1, not 0.
      lanes[0] = 1.0f;
      break;
    case 6:
      value::write_lanes(n.radius, lanes);
      break;
    case 7:
      n.fill.write_lanes(lanes);
      break;
    default:
      break;
  }
  return lanes;
}

std::optional<TrackId> Scene::track_of(const Node& n, PropId prop) const {
  if (prop.value >= kSceneProps) {
    const auto t = store_.find(n.id, prop);
    if (!t) return std::nullopt;
    return store_.id_of(*t);
  }
  const auto& id = n.tracks[prop.value];
  // A handle the store no longer accepts counts as no track; unlike has_track, this does not go on
  // to search the store.
  if (id && store_.valid(*id)) return id;
  return std::nullopt;
}

bool Scene::running(std::optional<TrackId> id) const {
  // Validity comes first because running_position sees only the bare index, not the whole handle.
  return id && store_.valid(*id) && store_.running_position(id->index) != store::kNone;
}

std::optional<std::span<const float>> Scene::lanes_of(const Node& n, PropId prop) const {
  const auto id = track_of(n, prop);
  if (!id) return std::nullopt;
  return store_.values_of(*id);
}

bool Scene::has_track(std::uint32_t s, PropId prop) const {
  const Node& n = checked(s);
  if (prop.value < kSceneProps && n.tracks[prop.value] && store_.valid(*n.tracks[prop.value])) {
    return true;
  }
  return store_.find(n.id, prop).has_value();
}

void Scene::store_track(std::uint32_t s, PropId prop, TrackId id, bool changed) {
  Node& n = at(s);
  if (prop.value < kSceneProps) n.tracks[prop.value] = id;
  // Only ever raises the flag, so an unchanged write cannot cancel an earlier change still waiting
  // to be presented.
  if (changed) n.dirty = true;
}

void Scene::track_set(std::uint32_t s, const value::Rect& frame) {
  const auto [id, changed] = store_.set_changed(checked(s).id, kFrame, 0, frame);
  store_track(s, kFrame, id, changed);
}

void Scene::snap_frame(std::uint32_t s, const value::Rect& frame) { track_set(s, frame); }

void Scene::land_frame(NodeId node, const value::Rect& frame) {
  ++writes_;
  const auto s = slot(node);
  if (!s) return;
  Node& n = at(*s);
  // An equal frame is skipped only if no path is active and no frame track is running; otherwise
  // the landing must still be carried out.
  if (frame == n.frame && !n.path.active) {
    const auto t = store_.find(node, kFrame);
    if (!t || store_.running_position(*t) == store::kNone) return;
  }
  // Must run before the frame is overwritten, as it needs the old width: going from 100 to 130
  // passes 30.
  if (frame.w != n.frame.w) rebase_trailing(*s, frame.w - n.frame.w);
  end_path(*s);
  at(*s).frame = frame;
  snap_frame(*s, frame);
  at(*s).dirty = true;
}

void Scene::intent(NodeId node, std::uint32_t cats, float seconds) {
  if (trace_) intents_.push_back(Intent{node, cats, seconds});
}

bool Scene::is_resting_at(NodeId node, const value::Rect& frame) const {
  const auto s = slot(node);
  return s && is_resting_at_slot(*s, frame);
}

bool Scene::is_resting_at_slot(std::uint32_t s, const value::Rect& frame) const {
  const Node& n = checked(s);
  if (n.phase.kind != Phase::Kind::kPresent || n.path.active) return false;
  // The frame track, when there is one, overrides the declared frame.
  value::Rect current = n.frame;
  const auto lanes = lanes_of(n, kFrame);
  if (lanes) current = value::read_lanes<value::Rect>(*lanes);
  if (!(current == frame)) {
    // The track holds edges, and a size read back from them can round away from the one laid out
    // (x + w - x != w): the node laid out at the rect whose track holds its very edges rests there.
    if (!lanes || lanes->size() != 4 || !(n.frame == frame)) return false;
    std::array<float, 4> edges{};
    value::write_lanes(frame, edges);
    for (std::size_t i = 0; i < 4; ++i) {
      // Written as a negated equality so that a NaN lane counts as a mismatch.
      if (!((*lanes)[i] == edges[i])) return false;
    }
  }
  if (store_.running_list().empty()) return true;
  // Tracks of every property count, so a node still fading is not at rest even when its frame
  // matches.
  for (auto t = store_.first_track_of(n.id); t && *t != store::kNone;
       t = store_.meta(*t).next_of_node) {
    if (store_.running_position(*t) != store::kNone) return false;
  }
  return true;
}

// Rounds both edges and derives the size, so rectangles sharing an edge value still meet. At scale
// 1, x = 0.006 and w = 0.006 give edges 0 and 1/64, hence width 1/64, though the width rounded
// alone would be 0. The scale must be nonzero, since s is a divisor.
value::Rect snap_rect(const value::Rect& r, float pixel_scale) {
  const float s = 64.0f * pixel_scale;
  const float x0 = std::round(r.x * s) / s;
  const float y0 = std::round(r.y * s) / s;
  const float x1 = std::round((r.x + r.w) * s) / s;
  const float y1 = std::round((r.y + r.h) * s) / s;
  return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<value::Rect> Scene::rest(NodeId node) const {
  const auto s = slot(node);
  // rests_ is indexed by the same slots as nodes_; a node that is not moving reports nothing, not
  // its current place.
  if (!s || !rests_[*s].moving) return std::nullopt;
  return snap_rect(rests_[*s].rect, store_.pixel_scale());
}

std::optional<value::Rect> Scene::world(NodeId node) const {
  const auto s = slot(node);
  if (!s) return std::nullopt;
  return snap_rect(nodes_[*s].world, store_.pixel_scale());
}

std::optional<std::span<const float>> Scene::values(std::uint32_t s, PropId prop) const {
  // Here an id of 12 or more is a fatal index error, while track_of would search the store for it.
  if (prop.value >= kSceneProps) value::index_out_of_bounds(prop.value, kSceneProps);
  const auto& id = checked(s).tracks[prop.value];
  if (!id) return std::nullopt;
  return store_.values_of(*id);
}

std::optional<Sampled> Scene::sample(TrackId track) const {
  Sampled out;
  if (!store_.sample_exact(track, out.values, out.velocities)) return std::nullopt;
  return out;
}

}  // namespace quarl_motion::scene
