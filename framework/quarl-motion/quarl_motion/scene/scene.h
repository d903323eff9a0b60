// The per-window motion scene: one record per element taking part in motion, its declared (base)
// values, its place in the tree, presence, travel, and the store tracks that animate it. Each
// frame it ticks the store, ends entrances and exits, lands travel and presents dirty nodes as
// snapped rectangles for paint.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarl_motion/curve.h"
#include "quarl_motion/props.h"
#include "quarl_motion/scene/presented.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/store.h"
#include "quarl_motion/trace.h"
#include "quarl_motion/transition.h"
#include "quarl_motion/value.h"

namespace quarl_motion::scene {

using props::PropId;
using store::TrackId;

// The scene's own properties; ids 12 and up live only in the store.
inline constexpr PropId kOpacity{0};
inline constexpr PropId kFrame{1};
inline constexpr PropId kOffset{2};
inline constexpr PropId kScale{3};
inline constexpr PropId kRotation{4};
inline constexpr PropId kBlur{5};
inline constexpr PropId kRadius{6};
inline constexpr PropId kFill{7};
inline constexpr PropId kMask{8};
inline constexpr PropId kScroll{9};
inline constexpr PropId kPresence{10};
inline constexpr PropId kTravel{11};
inline constexpr std::size_t kSceneProps = 12;

inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;

// Origin and far corner rounded half away from zero to 1/64 of a device pixel; the size follows.
value::Rect snap_rect(const value::Rect& rect, float pixel_scale);

// "opacity", "frame", ... by id; empty above 11.
std::string_view prop_name(PropId prop);
// The intent categories a property stands for.
std::uint32_t categories(PropId prop);

// The appearance at one end of a presence blend.
struct Endpoint {
  float opacity = 1;
  float scale = 1;
  value::Vec2 offset;
  value::Vec2 fraction;  // offset as a fraction of the size
  float blur = 0;
  float mask = 0;  // edge reveal amount
  float factor = 1;

  static Endpoint identity() { return {}; }
  // The effect rules; an exit always ends transparent.
  static Endpoint of(const transition::Effect& effect, bool exit);
  // p * to + (1 - p) * from, value by value.
  static Endpoint blend(const Endpoint& from, const Endpoint& to, float p);
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// A change of layout carried as travel from where the node was drawn to where it is laid.
struct Path {
  bool active = false;
  value::Rect from;    // world
  value::Rect laid;    // relative to the parent
  value::Vec2 origin;  // the ancestors' laid offsets
};

// A value and its velocity.
struct Dual {
  float value = 0;
  float velocity = 0;
};
// Left, top, right, bottom.
using RectDual = std::array<Dual, 4>;
// x, y.
using OriginDual = std::array<Dual, 2>;

// What the commit declares when a node first appears.
struct Insertion {
  std::optional<NodeId> parent;
  value::Rect frame;  // relative to the parent's content origin
  value::Corners radius;
  value::Color fill;
  transition::Transition transition;
  float opacity = 1;
};

struct Node {
  std::optional<Presented> presented;
  std::array<std::optional<TrackId>, kSceneProps> tracks;
  Phase phase;
  float mask_feather = 0;
  std::optional<transition::RevealEdge> mask_edge;
  NodeId id;
  value::Rect frame;
  value::Corners radius;
  value::Color fill;
  value::Vec2 anchor{0.5f, 0.5f};
  value::Rect world;
  value::Vec2 content_origin;
  Path path;
  transition::Transition transition;
  std::uint32_t parent = kNoSlot;
  std::uint32_t first_child = kNoSlot;
  std::uint32_t last_child = kNoSlot;
  std::uint32_t next_sibling = kNoSlot;
  std::uint32_t prev_sibling = kNoSlot;
  float opacity = 1;
  std::uint32_t presence_count = 0;
  Endpoint effect_from;
  Endpoint effect_to;
  bool live = false;
  bool ride_trailing = false;
  bool dirty = false;
};

struct FrameReport {
  std::span<const Presented> presented;
  std::span<const NodeId> removed;
  std::span<const store::MotionEvent> events;
  // Nodes still in the scene whose motion ended in this frame: a track of theirs settled and
  // none runs any more; each once, in the order of their settle events.
  std::span<const NodeId> finished;
  bool animating = false;
};

// Exact lanes of a track: 16 values and velocities, zero beyond its own lanes.
struct Sampled {
  std::array<float, 16> values{};
  std::array<float, 16> velocities{};
};

class Scene {
 public:
  Scene();
  ~Scene();

  store::AnimationStore& store() { return store_; }
  const store::AnimationStore& store() const { return store_; }
  // A bad slot is a fatal index error.
  const Node& node(std::uint32_t slot) const { return checked(slot); }
  std::size_t slot_count() const { return nodes_.size(); }
  std::span<const std::uint32_t> order() const { return order_; }
  std::span<const std::uint32_t> travelling() const { return travelling_; }

  // ---- Nodes and typed properties ----

  std::optional<std::uint32_t> slot(NodeId node) const;
  bool contains(NodeId node) const { return slot(node).has_value(); }

  template <value::Animatable T>
  std::optional<T> get(NodeId node, PropId prop) const;
  template <value::Animatable T>
  void set(NodeId node, PropId prop, std::uint8_t value_class, const T& value);
  template <value::Animatable T>
  void animate(NodeId node, PropId prop, std::uint8_t value_class, const T& target,
               spring::Spring spring);
  template <value::Animatable T>
  void animate(NodeId node, PropId prop, std::uint8_t value_class, const T& target,
               const curve::Anim& motion);
  template <value::Animatable T>
  std::optional<T> base(std::uint32_t slot, PropId prop) const;
  template <value::Animatable T>
  bool at_base(std::uint32_t slot, PropId prop, const T& value) const;
  bool has_track(std::uint32_t slot, PropId prop) const;
  template <value::Animatable T>
  void ensure_prop(std::uint32_t slot, PropId prop, std::uint8_t value_class);
  template <value::Animatable T>
  void track_animate(std::uint32_t slot, PropId prop, std::uint8_t value_class,
                     const curve::Anim& motion, const T& target);
  void track_set(std::uint32_t slot, const value::Rect& frame);
  void land_frame(NodeId node, const value::Rect& frame);
  void intent(NodeId node, std::uint32_t categories, float seconds);
  bool is_resting_at(NodeId node, const value::Rect& frame) const;
  // The same for the node in a live slot.
  bool is_resting_at_slot(std::uint32_t slot, const value::Rect& frame) const;
  std::optional<value::Rect> rest(NodeId node) const;
  std::optional<std::span<const float>> values(std::uint32_t slot, PropId prop) const;
  std::optional<Sampled> sample(TrackId track) const;
  void set_keep_running(bool on) { keep_running_ = on; }
  bool keep_running() const { return keep_running_; }
  // How many calls that may change what the scene holds it has had (values, frames, presence,
  // transitions, travel), so a caller can tell that a pass wrote nothing.
  std::uint64_t writes() const { return writes_; }

  // ---- Presence and exit ----

  void insert_delayed(NodeId node, const Insertion& insertion, bool animate, float delay);
  void insert(NodeId node, const Insertion& insertion, bool animate) {
    insert_delayed(node, insertion, animate, 0.0f);
  }
  void set_transition(NodeId node, const transition::Transition& transition);
  void present_now(std::uint32_t slot);
  void enter_now(NodeId node);
  void land_waiting(NodeId node);
  void remove(NodeId node);
  void remove_now(std::uint32_t slot);
  void unmount(NodeId node);
  void revive(std::uint32_t slot);
  void reenter(NodeId node);
  void set_ride_trailing(NodeId node, bool on);
  void rebase_trailing(std::uint32_t slot, float dx);
  std::optional<Phase> phase(NodeId node) const;

  // ---- Frame, presentation and world geometry ----

  void set_time(double seconds) { store_.advance_to(seconds); }
  double time() const { return store_.now(); }
  void set_pixel_scale(float scale);
  void set_reduced_motion(bool on);
  FrameReport frame();
  void present();
  std::optional<Presented> presented(NodeId node) const;
  std::optional<value::Rect> world(NodeId node) const;
  RectDual world_dual(std::uint32_t slot) const;
  // The world rectangle's edges and their velocities.
  std::pair<quarl::Edges, quarl::Edges> exact_world(std::uint32_t slot) const;
  OriginDual origin_dual(std::uint32_t slot) const;
  RectDual path_dual(std::uint32_t slot, const Path& path, value::Vec2 ancestor_sum) const;
  void set_frame_drawn(NodeId node, const value::Rect& frame, const LayoutAnim& anim,
                       OriginDual start_shift = {});
  // Values compared and the largest distance, in device pixels, between a presented rectangle
  // and the exact geometry it was sampled from.
  std::pair<std::uint32_t, float> sampling_error() const;
  void trace_name(NodeId node, std::optional<std::string> name);
  void trace_namespace(NodeId node, std::optional<std::pair<std::string, std::string>> pair);
  void rebuild_order();
  void present_dirty();
  // Motion tracing: on while a trace is set.
  void set_trace(std::unique_ptr<trace::MotionTrace> trace);
  trace::MotionTrace* trace() { return trace_.get(); }

  // ---- Travel ----

  void start_path(std::uint32_t slot, quarl::Edges from, quarl::Edges velocities,
                  const LayoutAnim& anim);
  void end_path(std::uint32_t slot);
  void land_path(NodeId node);
  RectDual laid_dual(std::uint32_t slot) const;
  // How far a travelling node's top-left corner leads its laid place, with its velocity.
  std::optional<std::pair<value::Vec2, value::Vec2>> path_lead(NodeId node) const;
  void match_geometry_offset(NodeId old_node, NodeId new_node, const LayoutAnim& anim, float dx,
                             float dy);
  void launch(NodeId node, const value::Rect& from, const LayoutAnim& anim);

 private:
  const Node& checked(std::uint32_t slot) const {
    if (slot >= nodes_.size()) value::index_out_of_bounds(slot, nodes_.size());
    return nodes_[slot];
  }
  Node& at(std::uint32_t slot) { return const_cast<Node&>(checked(slot)); }
  std::array<float, 4> base_lanes(const Node& n, PropId prop) const;
  static bool has_base(PropId prop);
  void store_track(std::uint32_t slot, PropId prop, TrackId id, bool changed);
  bool running(std::optional<TrackId> id) const;
  bool running(const Node& n, PropId prop) const { return running(track_of(n, prop)); }
  std::optional<TrackId> track_of(const Node& n, PropId prop) const;
  std::optional<std::span<const float>> lanes_of(const Node& n, PropId prop) const;
  float presence_now(std::uint32_t slot) const;
  std::optional<Dual> presence_exact(std::uint32_t slot) const;
  value::Vec2 ancestor_sum(std::uint32_t slot) const;
  void snap_presence(std::uint32_t slot, float value);
  void animate_presence(std::uint32_t slot, float target, spring::Spring spring, float delay);
  void snap_frame(std::uint32_t slot, const value::Rect& frame);
  void mark_all_dirty();
  void present_node(std::uint32_t slot, bool reduced, float pixel_scale);

  store::AnimationStore store_;
  std::vector<Node> nodes_;
  std::vector<Rest> rests_;
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> slots_;
  std::vector<std::uint32_t> free_;
  std::unique_ptr<trace::MotionTrace> trace_;
  std::vector<Intent> intents_;
  bool keep_running_ = false;
  std::uint64_t writes_ = 0;

  std::vector<std::uint32_t> order_;
  bool order_dirty_ = false;
  std::uint32_t first_root_ = kNoSlot;
  std::uint32_t last_root_ = kNoSlot;
  std::vector<Presented> presented_;
  std::vector<Presented> carried_;
  std::vector<NodeId> removed_;
  std::size_t removed_reported_ = 0;
  std::vector<std::uint32_t> exits_done_;
  std::vector<std::uint32_t> travelling_;
  std::vector<store::MotionEvent> events_;
  std::vector<NodeId> finished_;
  std::unordered_set<std::uint64_t, quarl::FxHash> finished_seen_;
};

// ---- Typed properties ----

namespace detail {

template <value::Animatable T>
std::array<float, value::lane_count<T>> lanes_of(const T& v) {
  std::array<float, value::lane_count<T>> lanes{};
  value::write_lanes(v, std::span<float>(lanes));
  return lanes;
}

inline curve::Anim request_for(spring::Spring spring) {
  curve::Anim a;
  a.curve = curve::Curve(spring);
  return a;
}

}  // namespace detail

template <value::Animatable T>
std::optional<T> Scene::base(std::uint32_t s, PropId prop) const {
  if (!has_base(prop)) return std::nullopt;
  static_assert(value::lane_count<T> <= 4);
  const std::array<float, 4> lanes = base_lanes(checked(s), prop);
  return value::read_lanes<T>(std::span<const float>(lanes.data(), value::lane_count<T>));
}

template <value::Animatable T>
bool Scene::at_base(std::uint32_t s, PropId prop, const T& v) const {
  if (has_track(s, prop) || !has_base(prop)) return false;
  const std::array<float, 4> base = base_lanes(checked(s), prop);
  const auto lanes = detail::lanes_of(v);
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    if (!(lanes[i] == base[i])) return false;
  }
  return true;
}

template <value::Animatable T>
std::optional<T> Scene::get(NodeId node, PropId prop) const {
  const auto s = slot(node);
  if (!s) return std::nullopt;
  if (store_.find(node, prop)) return store_.get<T>(node, prop);
  return base<T>(*s, prop);
}

template <value::Animatable T>
void Scene::set(NodeId node, PropId prop, std::uint8_t value_class, const T& v) {
  ++writes_;
  constexpr std::size_t n = value::lane_count<T>;
  const auto lanes = detail::lanes_of(v);
  if (keep_running_) {
    if (const auto track = store_.find(node, prop);
        track && store_.running_position(*track) != store::kNone &&
        store_.lane_count(*track) == n) {
      // The value the animation already heads for, read back as the type would store it.
      std::array<float, n> targets{};
      for (std::size_t i = 0; i < n; ++i) {
        targets[i] = store_.final_target(store_.first_lane(*track) + i);
      }
      const auto round_trip =
          detail::lanes_of(value::read_lanes<T>(std::span<const float>(targets)));
      bool close = true;
      for (std::size_t i = 0; i < n; ++i) close &= std::abs(round_trip[i] - lanes[i]) <= 0.001f;
      if (close) return;
    }
  }
  const auto s = slot(node);
  if (!s) return;
  if (at_base(*s, prop, v)) return;
  const auto [id, changed] = store_.set_changed(node, prop, value_class, v);
  store_track(*s, prop, id, changed);
}

template <value::Animatable T>
void Scene::ensure_prop(std::uint32_t s, PropId prop, std::uint8_t value_class) {
  if (has_track(s, prop) || !has_base(prop)) return;
  const auto [id, changed] =
      store_.set_changed(checked(s).id, prop, value_class, *base<T>(s, prop));
  store_track(s, prop, id, changed);
}

template <value::Animatable T>
void Scene::track_animate(std::uint32_t s, PropId prop, std::uint8_t value_class,
                          const curve::Anim& motion, const T& target) {
  const NodeId node = checked(s).id;
  if (const auto track = store_.find(node, prop)) {
    store_.check_lanes(*track, value::lane_count<T>);
    const auto lanes = detail::lanes_of(target);
    const bool started = store_.animate_raw(*track, lanes, motion);
    store_track(s, prop, store_.id_of(*track), started);
    return;
  }
  const auto [id, changed] = store_.set_changed(node, prop, value_class, target);
  store_track(s, prop, id, changed);
}

template <value::Animatable T>
void Scene::animate(NodeId node, PropId prop, std::uint8_t value_class, const T& target,
                    spring::Spring spring) {
  animate(node, prop, value_class, target, detail::request_for(spring));
}

template <value::Animatable T>
void Scene::animate(NodeId node, PropId prop, std::uint8_t value_class, const T& target,
                    const curve::Anim& motion) {
  ++writes_;
  const auto s = slot(node);
  if (!s) return;
  if (!at_base(*s, prop, target)) {
    ensure_prop<T>(*s, prop, value_class);
    track_animate(*s, prop, value_class, motion, target);
  }
  intent(node, categories(prop), expected_seconds(motion.curve));
}

}  // namespace quarl_motion::scene
