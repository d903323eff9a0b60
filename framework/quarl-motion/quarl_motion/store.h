// The animation store: every animated property of a window as a track of f32 lanes, each lane a
// target plus closed-form motion segments decaying towards it. Columns per attribute, free lists
// instead of deletion, so a steady store allocates nothing per frame.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/layer.h"
#include "quarl_motion/props.h"
#include "quarl_motion/value.h"

namespace quarl_motion::store {

// The fast hasher of the store's maps.
using Fx = quarl::Fx;
using FxHash = quarl::FxHash;

using props::NodeId;
using props::PropId;

inline constexpr std::uint32_t kNone = 0xFFFFFFFF;
inline constexpr std::size_t kMaxLanes = value::kMaxLanes;

// A track from outside the store: stale once its slot is freed and reused.
struct TrackId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend bool operator==(const TrackId&, const TrackId&) = default;
};

struct Meta {
  NodeId node;
  std::uint64_t tag = 0;  // completion tag of the running request, 0 when none
  std::uint32_t generation = 0;
  std::uint32_t next_of_node = kNone;
  PropId prop;
  std::uint8_t value_class = 0;
  bool live = false;
};

// A further motion segment of a lane.
struct Extra {
  layer::Layer layer;
  std::uint32_t next = kNone;
};

// A delayed start of a lane.
struct Pending {
  curve::Curve curve;
  double start = 0;  // track clock
  float target = 0;
  float velocity = 0;  // NaN: the lane's own velocity at the start time
  std::uint32_t next = kNone;
  curve::Mode mode = curve::Mode::kAuto;
};

// The clock of the nodes that share a time scale other than 1.
struct SubClock {
  double time = 0;
  float scale = 1;
  std::uint32_t nodes = 0;
};

struct Settled {
  PropId prop;
  TrackId track;
  NodeId node;
  friend bool operator==(const Settled&, const Settled&) = default;
};

// A tagged request finished (completed) or was superseded or stopped (not completed).
struct TagEnded {
  bool completed = false;
  PropId prop;
  std::uint64_t tag = 0;
  NodeId node;
  friend bool operator==(const TagEnded&, const TagEnded&) = default;
};

using MotionEvent = std::variant<Settled, TagEnded>;

// Records in a growable array with a free list threaded through their `next` fields.
template <class Record>
class Pool {
 public:
  Record& operator[](std::uint32_t i) { return records_[i]; }
  const Record& operator[](std::uint32_t i) const { return records_[i]; }

  // A record from the free list, else a new one.
  std::uint32_t acquire() {
    if (free_ != kNone) {
      const std::uint32_t i = free_;
      free_ = records_[i].next;
      return i;
    }
    records_.emplace_back();
    return static_cast<std::uint32_t>(records_.size() - 1);
  }
  void release(std::uint32_t i) {
    records_[i].next = free_;
    free_ = i;
  }
  // Releases a whole list and empties its head.
  void release_chain(std::uint32_t& head) {
    while (head != kNone) {
      const std::uint32_t next = records_[head].next;
      release(head);
      head = next;
    }
  }

 private:
  std::vector<Record> records_;
  std::uint32_t free_ = kNone;
};

// Kept while present: how many continuing spring retargets of class 0 happened and the largest
// velocity jump one of them caused.
struct RetargetStats {
  std::uint64_t count = 0;
  float largest_jump = 0;
};

class AnimationStore {
 public:
  AnimationStore();

  // Tracks and lanes.

  // Finds or creates the track of (node, prop) with initial.size() lanes; an existing track keeps
  // its class and values.
  std::uint32_t ensure(NodeId node, PropId prop, std::uint8_t value_class,
                       std::span<const float> initial);
  void check_lanes(std::uint32_t track, std::size_t n) const;
  // Frees the slot but leaves it in its node's chain (see unlink_node).
  void free_track(std::uint32_t track);
  void unlink_node(NodeId node, std::uint32_t track);
  void remove_node(NodeId node);
  std::optional<std::span<const float>> values_of(TrackId id) const;
  // Final targets (after every delayed start) into `out`, up to the shorter length.
  bool targets_of(TrackId id, std::span<float> out) const;
  std::array<float, 4> lane_targets_4(std::uint32_t track) const;

  // Starting, retargeting and sampling.

  // True when a lane was started or scheduled. Targets are for the lanes from `from_lane` on;
  // `velocities`, when given, start every one of those lanes with its own velocity.
  bool animate_raw(std::uint32_t track, std::span<const float> targets, const curve::Anim& request,
                   std::optional<std::span<const float>> velocities = std::nullopt,
                   std::uint32_t from_lane = 0);
  void start_lane(std::uint32_t lane, const curve::Curve& curve, curve::Mode mode,
                  bool has_velocity, double start, float target, float velocity, float eps,
                  float eps_velocity);
  void set_raw(std::uint32_t track, std::span<const float> values);
  void translate(std::uint32_t track, std::span<const float> deltas);
  bool at_rest_on(std::uint32_t track, std::span<const float> values) const;
  spring::Sample sample_lane(std::uint32_t lane, double time) const;
  bool sample_exact(TrackId id, std::span<float> values, std::span<float> velocities) const;

  // Clocks, tick and delays.

  // Moves the main clock to `t`; running sub-clocks follow at their scale.
  void advance_to(double t);
  double now() const { return now_; }
  void tick();
  bool running() const;
  std::optional<double> waiting_until() const;
  bool is_node_animating(NodeId node) const;
  void push_pending(std::uint32_t lane, const Pending& record);
  void apply_due(std::uint32_t track, double time);
  void commit_scheduled(std::uint32_t track, std::uint64_t tag);
  void recompute(std::uint32_t track);
  double node_time(NodeId node) const;
  float node_time_scale(NodeId node) const;
  void set_node_time_scale(NodeId node, float scale);
  // The time of a track's clock.
  double track_time(std::uint32_t track) const;

  // Events raised since the tick before the last one ended; kept until the next tick.
  std::span<const MotionEvent> events() const { return events_; }
  // Tracks evaluated, set or shifted in the last tick.
  std::span<const TrackId> changed() const { return changed_; }

  // Settings.
  void set_pixel_scale(float scale) { pixel_scale_ = scale; }
  float pixel_scale() const { return pixel_scale_; }
  void set_reduced_motion(bool on) { reduced_motion_ = on; }
  bool reduced_motion() const { return reduced_motion_; }
  void set_retarget_stats(std::optional<RetargetStats> stats) { retarget_stats_ = stats; }
  const std::optional<RetargetStats>& retarget_stats() const { return retarget_stats_; }
  // Offset tolerance of a value class; the velocity tolerance is ten times it.
  float tolerance(std::uint8_t value_class) const;

  // Read-outs.
  std::optional<std::uint32_t> find(NodeId node, PropId prop) const;
  std::optional<std::uint32_t> first_track_of(NodeId node) const;
  TrackId id_of(std::uint32_t track) const { return {track, meta_[track].generation}; }
  bool valid(TrackId id) const;
  std::size_t track_slots() const { return meta_.size(); }
  std::size_t lane_slots() const { return target_.size(); }
  const Meta& meta(std::uint32_t track) const { return meta_[track]; }
  std::uint32_t first_lane(std::uint32_t track) const { return first_lane_[track]; }
  std::uint32_t lane_count(std::uint32_t track) const { return lane_count_[track]; }
  double busy_until(std::uint32_t track) const { return busy_until_[track]; }
  double next_due(std::uint32_t track) const { return next_due_[track]; }
  std::uint32_t running_position(std::uint32_t track) const { return running_pos_[track]; }
  std::uint32_t clock_of(std::uint32_t track) const { return clock_[track]; }
  std::span<const std::uint32_t> running_list() const { return running_; }
  float lane_target(std::uint32_t lane) const { return target_[lane]; }
  float lane_value(std::uint32_t lane) const { return value_[lane]; }
  float lane_velocity(std::uint32_t lane) const { return velocity_[lane]; }
  const layer::Layer& lane_layer(std::uint32_t lane) const { return layer_[lane]; }
  const curve::Curve& lane_last_curve(std::uint32_t lane) const { return last_curve_[lane]; }
  std::size_t extra_count(std::uint32_t lane) const;
  std::size_t pending_count(std::uint32_t lane) const;
  float final_target(std::uint32_t lane) const;
  // The lane's earliest delayed start, if any.
  const Pending* first_pending(std::uint32_t lane) const {
    return pending_[lane] == kNone ? nullptr : &pendings_[pending_[lane]];
  }

  // Typed fronts over any animatable value type.

  template <value::Animatable T>
  std::pair<TrackId, bool> set_changed(NodeId node, PropId prop, std::uint8_t value_class,
                                       const T& v);
  std::pair<TrackId, bool> animate_changed(NodeId node, PropId prop, std::uint8_t value_class,
                                           const curve::Anim& request, float target);
  template <value::Animatable T>
  std::optional<T> get(NodeId node, PropId prop) const;
  template <value::Animatable T>
  std::optional<T> target(NodeId node, PropId prop) const;
  template <value::Animatable T>
  std::optional<T> velocity(NodeId node, PropId prop) const;
  template <value::Animatable T>
  std::optional<T> sample_velocity(NodeId node, PropId prop) const;
  bool is_animating(NodeId node, PropId prop) const;
  // Whether a track of the node on one of `props` runs: one walk over the node's own tracks.
  bool any_animating(NodeId node, std::span<const PropId> props) const;

 private:
  struct PropKey {
    NodeId node;
    PropId prop;
    friend bool operator==(const PropKey&, const PropKey&) = default;
  };
  struct PropKeyHash {
    std::size_t operator()(const PropKey& key) const {
      Fx fx;
      fx.write(key.node.value);
      fx.write(key.prop.value);
      return fx.finish();
    }
  };
  struct NodeHash {
    std::size_t operator()(NodeId node) const {
      Fx fx;
      fx.write(node.value);
      return fx.finish();
    }
  };

  [[noreturn]] void lane_count_mismatch(std::uint32_t track, std::size_t n) const;
  // Track indices come from the store; anything else is a fatal index error.
  void check_track(std::uint32_t track) const {
    if (track >= meta_.size()) value::index_out_of_bounds(track, meta_.size());
  }
  void raise_tag(bool completed, std::uint32_t track);
  void drop_extras(std::uint32_t lane);
  void drop_pending(std::uint32_t lane);
  void stop_running(std::uint32_t track);
  curve::Curve reduced(const curve::Curve& curve, std::uint8_t value_class) const;
  std::uint32_t release_subclock(std::uint32_t index);

  // Lane columns.
  std::vector<float> target_;
  std::vector<float> value_;
  std::vector<float> velocity_;
  std::vector<layer::Layer> layer_;
  std::vector<std::uint32_t> extra_;
  std::vector<std::uint32_t> pending_;
  std::vector<curve::Curve> last_curve_;

  // Track columns.
  std::vector<std::uint32_t> first_lane_;
  std::vector<std::uint8_t> lane_count_;
  std::vector<double> busy_until_;
  std::vector<double> next_due_;
  std::vector<std::uint32_t> running_pos_;
  std::vector<Meta> meta_;
  std::vector<std::uint32_t> clock_;
  std::vector<std::uint8_t> parked_;

  Pool<Extra> extras_;
  Pool<Pending> pendings_;

  std::array<std::vector<std::uint32_t>, kMaxLanes + 1> free_blocks_;
  std::vector<std::uint32_t> free_tracks_;
  std::unordered_map<PropKey, std::uint32_t, PropKeyHash> by_prop_;
  std::unordered_map<NodeId, std::uint32_t, NodeHash> first_of_node_;
  std::unordered_map<NodeId, std::uint32_t, NodeHash> clock_of_node_;
  std::vector<SubClock> subclocks_;
  std::vector<std::uint32_t> free_subclocks_;
  double now_ = 0;

  std::vector<std::uint32_t> running_;
  std::vector<TrackId> changed_;
  std::vector<TrackId> touched_;
  std::vector<MotionEvent> events_;
  std::size_t reported_ = 0;

  float pixel_scale_ = 2.0f;
  bool reduced_motion_ = false;
  std::optional<RetargetStats> retarget_stats_;
};

// Typed fronts.

template <value::Animatable T>
std::pair<TrackId, bool> AnimationStore::set_changed(NodeId node, PropId prop,
                                                     std::uint8_t value_class, const T& v) {
  constexpr std::size_t n = value::lane_count<T>;
  std::array<float, n> lanes{};
  value::write_lanes(v, std::span<float>(lanes));
  if (const auto found = find(node, prop)) {
    check_lanes(*found, n);
    if (at_rest_on(*found, lanes)) return {id_of(*found), false};
  }
  const std::uint32_t track = ensure(node, prop, value_class, lanes);
  set_raw(track, lanes);
  return {id_of(track), true};
}

template <value::Animatable T>
std::optional<T> AnimationStore::get(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  if (!track) return std::nullopt;
  return value::read_lanes<T>(
      std::span<const float>(value_.data() + first_lane_[*track], lane_count_[*track]));
}

template <value::Animatable T>
std::optional<T> AnimationStore::target(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  if (!track) return std::nullopt;
  std::array<float, kMaxLanes> lanes{};
  const std::uint32_t first = first_lane_[*track];
  const std::uint32_t n = lane_count_[*track];
  for (std::uint32_t i = 0; i < n; ++i) lanes[i] = final_target(first + i);
  return value::read_lanes<T>(std::span<const float>(lanes.data(), n));
}

template <value::Animatable T>
std::optional<T> AnimationStore::velocity(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  if (!track) return std::nullopt;
  return value::read_lanes<T>(
      std::span<const float>(velocity_.data() + first_lane_[*track], lane_count_[*track]));
}

template <value::Animatable T>
std::optional<T> AnimationStore::sample_velocity(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  if (!track) return std::nullopt;
  std::array<float, kMaxLanes> lanes{};
  const double time = track_time(*track);
  const std::uint32_t first = first_lane_[*track];
  const std::uint32_t n = lane_count_[*track];
  for (std::uint32_t i = 0; i < n; ++i) {
    lanes[i] = sample_lane(first + i, time).velocity;
  }
  return value::read_lanes<T>(std::span<const float>(lanes.data(), n));
}

}  // namespace quarl_motion::store
