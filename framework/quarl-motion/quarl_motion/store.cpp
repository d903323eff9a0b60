/*
 * Keeps animated properties of nodes as tracks, each with a run of float lanes in parallel arrays.
 * A lane's value is its target plus the offsets of its main layer and of any extra segments, which
 * run to zero as it arrives. Requests enter through animate_raw, which starts lanes at once or
 * queues them as pending records, and commit_scheduled puts the track on the running list. Time is
 * moved with advance_to; tick then starts due records, refreshes the values of running tracks and
 * settles finished ones. Tag and settle events collect in events_.
 */
#include "quarl_motion/store.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "quarl_base/fatal.h"

namespace quarl_motion::store {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The fade that reduced motion puts in place of movement for colours, opacities and presence.
const curve::Curve kFade = curve::Eased{0.18f, easing::kEaseInOut};

}  // namespace

AnimationStore::AnimationStore() = default;

// ---- Tracks and lanes ----

void AnimationStore::lane_count_mismatch(std::uint32_t track, std::size_t n) const {
  const Meta& m = meta_[track];
  quarl::fatal("property " + m.prop.debug() + " of " + m.node.debug() + " was created with " +
               std::to_string(lane_count_[track]) + " lanes, used with " + std::to_string(n));
}

std::optional<std::uint32_t> AnimationStore::find(NodeId node, PropId prop) const {
  const auto it = by_prop_.find(PropKey{node, prop});
  if (it == by_prop_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> AnimationStore::first_track_of(NodeId node) const {
  const auto it = first_of_node_.find(node);
  if (it == first_of_node_.end()) return std::nullopt;
  return it->second;
}

// The generation check rejects an id whose track was freed and whose index now serves another
// property.
bool AnimationStore::valid(TrackId id) const {
  return id.index < meta_.size() && meta_[id.index].live &&
         meta_[id.index].generation == id.generation;
}

// For an existing track only the length of `initial` matters: the track keeps its values, and a
// different lane count is fatal.
std::uint32_t AnimationStore::ensure(NodeId node, PropId prop, std::uint8_t value_class,
                                     std::span<const float> initial) {
  const std::size_t n = initial.size();
  if (const auto found = find(node, prop)) {
    check_lanes(*found, n);
    return *found;
  }
  if (n == 0 || n > kMaxLanes) quarl::fatal("assertion failed: n > 0 && n <= MAX_LANES");

  std::uint32_t first;
  // Freed lane blocks are kept by exact size, so a block of 4 is handed out again only to a track
  // of 4 lanes and never needs splitting.
  auto& blocks = free_blocks_[n];
  if (!blocks.empty()) {
    first = blocks.back();
    blocks.pop_back();
  } else {
    first = static_cast<std::uint32_t>(target_.size());
    const std::size_t size = target_.size() + n;
    target_.resize(size);
    value_.resize(size);
    velocity_.resize(size);
    layer_.resize(size);
    extra_.resize(size, kNone);
    pending_.resize(size, kNone);
    last_curve_.resize(size);
  }
  // A reused block still holds the previous track's numbers, so each lane is reset to rest on its
  // initial value.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lane = first + i;
    target_[lane] = initial[i];
    value_[lane] = initial[i];
    velocity_[lane] = 0;
    layer_[lane] = layer::Layer();
    extra_[lane] = kNone;
    pending_[lane] = kNone;
    last_curve_[lane] = curve::Still{};
  }

  // The new track goes to the front of the node's chain and takes over the node's clock, which may
  // have been set before the node had any track.
  const std::uint32_t head = first_track_of(node).value_or(kNone);
  const auto clock_it = clock_of_node_.find(node);
  const std::uint32_t clock = clock_it == clock_of_node_.end() ? 0 : clock_it->second;

  std::uint32_t track;
  std::uint32_t generation = 0;
  if (!free_tracks_.empty()) {
    track = free_tracks_.back();
    free_tracks_.pop_back();
    // Makes ids of the index's former track fail valid().
    generation = meta_[track].generation + 1;
  } else {
    track = static_cast<std::uint32_t>(meta_.size());
    first_lane_.push_back(0);
    lane_count_.push_back(0);
    busy_until_.push_back(0);
    next_due_.push_back(0);
    running_pos_.push_back(kNone);
    meta_.emplace_back();
    clock_.push_back(0);
    parked_.push_back(0);
  }
  meta_[track] = Meta{node, 0, generation, head, prop, value_class, true};
  first_lane_[track] = first;
  lane_count_[track] = static_cast<std::uint8_t>(n);
  busy_until_[track] = -kInf;
  next_due_[track] = kInf;
  running_pos_[track] = kNone;
  clock_[track] = clock;
  parked_[track] = 0;

  by_prop_[PropKey{node, prop}] = track;
  first_of_node_[node] = track;
  return track;
}

void AnimationStore::check_lanes(std::uint32_t track, std::size_t n) const {
  check_track(track);
  if (lane_count_[track] != n) lane_count_mismatch(track, n);
}

void AnimationStore::drop_extras(std::uint32_t lane) { extras_.release_chain(extra_[lane]); }

void AnimationStore::drop_pending(std::uint32_t lane) { pendings_.release_chain(pending_[lane]); }

// Removes in constant time by moving the last entry into the gap: stopping 4 in {4, 7, 9} leaves
// {9, 7}.
void AnimationStore::stop_running(std::uint32_t track) {
  const std::uint32_t pos = running_pos_[track];
  if (pos == kNone) return;
  const std::uint32_t last = running_.back();
  running_[pos] = last;
  running_pos_[last] = pos;
  running_.pop_back();
  // Must come last: if the track is itself the last entry, the move has just written its position
  // back.
  running_pos_[track] = kNone;
}

void AnimationStore::raise_tag(bool completed, std::uint32_t track) {
  Meta& m = meta_[track];
  events_.push_back(TagEnded{completed, m.prop, m.tag, m.node});
  m.tag = 0;
}

// Does not take the track out of its node's chain: the caller unlinks it, as end_path does, or
// drops the whole chain, as remove_node does. A track already freed is left alone.
void AnimationStore::free_track(std::uint32_t track) {
  check_track(track);
  Meta& m = meta_[track];
  if (!m.live) return;
  const std::uint32_t first = first_lane_[track];
  for (std::uint32_t i = 0; i < lane_count_[track]; ++i) {
    drop_pending(first + i);
    drop_extras(first + i);
  }
  stop_running(track);
  by_prop_.erase(PropKey{m.node, m.prop});
  free_blocks_[lane_count_[track]].push_back(first);
  if (m.tag != 0) raise_tag(false, track);
  m.live = false;
  free_tracks_.push_back(track);
}

// The chain is singly linked, so removal rewrites the link that leads to the track: the map entry
// for the first one, the previous track's next_of_node otherwise.
void AnimationStore::unlink_node(NodeId node, std::uint32_t track) {
  const auto it = first_of_node_.find(node);
  if (it == first_of_node_.end()) return;
  if (it->second == track) {
    const std::uint32_t next = meta_[track].next_of_node;
    if (next == kNone) {
      first_of_node_.erase(it);
    } else {
      it->second = next;
    }
    return;
  }
  for (std::uint32_t at = it->second; at != kNone; at = meta_[at].next_of_node) {
    if (meta_[at].next_of_node == track) {
      meta_[at].next_of_node = meta_[track].next_of_node;
      return;
    }
  }
}

// Clock 0 stands for now_ and is not counted. The other clocks count their nodes, and an index
// becomes reusable when its last node leaves.
std::uint32_t AnimationStore::release_subclock(std::uint32_t index) {
  if (index != 0 && --subclocks_[index].nodes == 0) free_subclocks_.push_back(index);
  return index;
}

void AnimationStore::remove_node(NodeId node) {
  if (const auto it = clock_of_node_.find(node); it != clock_of_node_.end()) {
    release_subclock(it->second);
    clock_of_node_.erase(it);
  }
  const auto it = first_of_node_.find(node);
  if (it == first_of_node_.end()) return;
  std::uint32_t track = it->second;
  first_of_node_.erase(it);
  while (track != kNone) {
    const std::uint32_t next = meta_[track].next_of_node;
    free_track(track);
    track = next;
  }
}

// The value the lane ends on once its queue has run: a target of 10 with 20 and then 30 queued
// gives 30.
float AnimationStore::final_target(std::uint32_t lane) const {
  std::uint32_t p = pending_[lane];
  if (p == kNone) return target_[lane];
  while (pendings_[p].next != kNone) p = pendings_[p].next;
  return pendings_[p].target;
}

// The span looks straight into value_, so a later ensure that grows the arrays leaves it dangling.
// The numbers are as last written, not sampled at the current time.
std::optional<std::span<const float>> AnimationStore::values_of(TrackId id) const {
  if (!valid(id)) return std::nullopt;
  return std::span<const float>(value_.data() + first_lane_[id.index], lane_count_[id.index]);
}

bool AnimationStore::targets_of(TrackId id, std::span<float> out) const {
  if (!valid(id)) return false;
  const std::size_t n = std::min<std::size_t>(out.size(), lane_count_[id.index]);
  for (std::size_t i = 0; i < n; ++i) out[i] = final_target(first_lane_[id.index] + i);
  return true;
}

std::array<float, 4> AnimationStore::lane_targets_4(std::uint32_t track) const {
  check_track(track);
  check_lanes(track, 4);
  const std::uint32_t first = first_lane_[track];
  return {final_target(first), final_target(first + 1), final_target(first + 2),
          final_target(first + 3)};
}

std::size_t AnimationStore::extra_count(std::uint32_t lane) const {
  std::size_t n = 0;
  for (std::uint32_t e = extra_[lane]; e != kNone; e = extras_[e].next) ++n;
  return n;
}

std::size_t AnimationStore::pending_count(std::uint32_t lane) const {
  std::size_t n = 0;
  for (std::uint32_t p = pending_[lane]; p != kNone; p = pendings_[p].next) ++n;
  return n;
}

// ---- Starting, retargeting and sampling ----

float AnimationStore::tolerance(std::uint8_t value_class) const {
  // Finer at higher pixel scales: a scale of 2 gives 1/256 unit, and scales below 1 count as 1.
  const float geometric = 1.0f / (128.0f * std::max(pixel_scale_, 1.0f));
  switch (value_class) {
    case 0:
    case 4:
    case 6:
    case 8:
      return geometric;
    case 1:
    case 2:
    case 7:
      return 1e-5f;
    case 3:
    case 5:
      return 1.0f / 1024.0f;
    default:
      return 1e-4f;
  }
}

// Reduced motion swaps the curve by value class: some classes jump, some use the short fade, and
// the rest keep their curve. Decays and still curves are kept whatever the class.
curve::Curve AnimationStore::reduced(const curve::Curve& curve, std::uint8_t value_class) const {
  if (!reduced_motion_) return curve;
  const auto kind = curve.kind();
  if (kind == curve::Curve::Kind::kDecay || kind == curve::Curve::Kind::kStill) return curve;
  switch (value_class) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 6:
      return curve::Still{};
    case 3:
    case 5:
    case 7:
      return kFade;
    default:
      return curve;
  }
}

// Segments are offsets that run to 0, so their sum is added to the current target. Queued records
// have no effect here.
spring::Sample AnimationStore::sample_lane(std::uint32_t lane, double time) const {
  const spring::Sample main = layer_[lane].sample(time);
  float value = target_[lane] + main.value;
  float velocity = main.velocity;
  for (std::uint32_t e = extra_[lane]; e != kNone; e = extras_[e].next) {
    const spring::Sample s = extras_[e].layer.sample(time);
    value += s.value;
    velocity += s.velocity;
  }
  return {value, velocity};
}

void AnimationStore::start_lane(std::uint32_t lane, const curve::Curve& curve, curve::Mode mode,
                                bool has_velocity, double start, float target, float velocity,
                                float eps, float eps_velocity) {
  // Sampled before anything changes, because the new motion takes over from this position and,
  // without a given velocity, from this speed.
  const spring::Sample now = sample_lane(lane, start);
  last_curve_[lane] = curve;
  const float v = has_velocity ? velocity : now.velocity;
  switch (curve.kind()) {
    case curve::Curve::Kind::kDecay: {
      drop_extras(lane);
      // A decay ignores the requested target and is aimed v / k further on: 1000 units per second
      // at a rate of 5 travels 200. The floor on the rate keeps the division finite.
      const float k = std::max(curve.get_if<curve::Decay>()->rate, 0.001f);
      target_[lane] = now.value + v / k;
      layer_[lane] = layer::Layer::start(curve, start, 0.0f, v, eps, eps_velocity);
      return;
    }
    case curve::Curve::Kind::kStill:
      drop_extras(lane);
      layer_[lane] = layer::Layer();
      target_[lane] = target;
      return;
    default:
      break;
  }
  // Replacing leaves a single segment whose offset puts the lane exactly where it was: target +
  // (now - target).
  if (mode != curve::Mode::kBlend) {
    drop_extras(lane);
    target_[lane] = target;
    layer_[lane] = layer::Layer::start(curve, start, now.value - target, v, eps, eps_velocity);
    return;
  }
  // Blending keeps the old segments and adds one for the change of target. For a lane at 60 on its
  // way to 100, a new target of 300 adds an offset of -200, and 300 - 200 - 40 is still 60.
  const float old_target = target_[lane];
  target_[lane] = target;
  const layer::Layer added =
      layer::Layer::start(curve, start, old_target - target,
                          has_velocity ? velocity - now.velocity : 0.0f, eps, eps_velocity);
  if (added.resting()) return;
  // A main layer that has run out contributes nothing, so the new segment takes its place instead
  // of lengthening the chain.
  if (layer_[lane].resting() || start >= layer_[lane].end_time()) {
    layer_[lane] = added;
    return;
  }
  if (extra_count(lane) >= 7) {
    // Never more than eight segments: fold them all into one.
    const spring::Sample folded = sample_lane(lane, start);
    // The folded sample is already measured from the new target and so lacks the added offset;
    // adding `part` gives the lane's real position and speed, from which one segment goes on.
    const spring::Sample part = added.sample(start);
    drop_extras(lane);
    layer_[lane] = layer::Layer::start(last_curve_[lane], start, folded.value + part.value - target,
                                       folded.velocity + part.velocity, 0.0001f, 0.001f);
    return;
  }
  const std::uint32_t e = extras_.acquire();
  extras_[e] = Extra{added, extra_[lane]};
  extra_[lane] = e;
}

// Returns true when at least one lane was started or queued. Explicit velocities take precedence
// over the start kind of the request.
bool AnimationStore::animate_raw(std::uint32_t track, std::span<const float> targets,
                                 const curve::Anim& request,
                                 std::optional<std::span<const float>> velocities,
                                 std::uint32_t from_lane) {
  check_track(track);
  const double tau = track_time(track);
  // Records already due must start first; otherwise drop_pending below would discard a change that
  // should have happened.
  if (tau >= next_due_[track]) apply_due(track, tau);
  const std::uint8_t value_class = meta_[track].value_class;
  const float eps = tolerance(value_class);
  const curve::Curve curve = reduced(request.curve, value_class);
  curve::Mode mode = request.mode;
  if (mode == curve::Mode::kAuto) {
    // In automatic mode only eased curves blend; the others take over from the lane's current
    // position and speed with a single segment.
    mode = curve.kind() == curve::Curve::Kind::kEased ? curve::Mode::kBlend : curve::Mode::kReplace;
  }
  const double start = tau + static_cast<double>(request.delay);
  const bool delayed = request.delay > 0.0f;
  const bool is_decay = curve.kind() == curve::Curve::Kind::kDecay;
  if (from_lane + targets.size() > lane_count_[track]) {
    value::short_read_slice(from_lane + targets.size(), lane_count_[track]);
  }
  if (velocities) value::check_read_slice(*velocities, targets.size());

  bool any = false;
  const std::uint32_t first = first_lane_[track] + from_lane;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
    bool has_velocity = true;
    float v = 0;
    if (velocities) {
      v = (*velocities)[i];
    } else {
      switch (request.start.kind) {
        case curve::Start::Kind::kWithVelocity:
          v = request.start.velocity;
          break;
        case curve::Start::Kind::kFromRest:
          v = 0;
          break;
        case curve::Start::Kind::kContinue:
        default:
          // Repeating the current final target changes nothing, so a caller may ask for it every
          // frame without restarting the motion. A decay is exempt because its target is computed
          // and is not the requested one.
          if (!is_decay && final_target(lane) == targets[i]) continue;
          has_velocity = false;
          break;
      }
    }
    drop_pending(lane);
    any = true;
    if (delayed) {
      // NaN keeps the velocity open until the record starts, when the lane's speed at that moment
      // is used.
      push_pending(lane, Pending{curve, start, targets[i], has_velocity ? v : kNaN, kNone, mode});
      continue;
    }
    const bool measure = retarget_stats_ && !velocities &&
                         request.start.kind == curve::Start::Kind::kContinue && value_class == 0 &&
                         curve.kind() == curve::Curve::Kind::kSpring &&
                         layer_[lane].end_time() > tau;
    const float before = measure ? sample_lane(lane, tau).velocity : 0.0f;
    start_lane(lane, curve, mode, has_velocity, tau, targets[i], v, eps, 10.0f * eps);
    if (measure) {
      const float jump = std::fabs(sample_lane(lane, tau).velocity - before);
      retarget_stats_->count += 1;
      if (jump > retarget_stats_->largest_jump) retarget_stats_->largest_jump = jump;
    }
  }

  if (any) {
    commit_scheduled(track, request.tag);
    return true;
  }
  // No lane had to move, but the tag still needs an end: at once if the track is not running, or
  // together with the motion in progress, whose former tag then ends as not completed.
  if (request.tag != 0) {
    if (running_pos_[track] == kNone) {
      const Meta& m = meta_[track];
      events_.push_back(TagEnded{true, m.prop, request.tag, m.node});
    } else {
      if (meta_[track].tag != 0) raise_tag(false, track);
      meta_[track].tag = request.tag;
    }
  }
  return false;
}

void AnimationStore::set_raw(std::uint32_t track, std::span<const float> values) {
  check_track(track);
  if (values.size() > lane_count_[track]) {
    value::short_read_slice(values.size(), lane_count_[track]);
  }
  const std::uint32_t first = first_lane_[track];
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
    drop_pending(lane);
    drop_extras(lane);
    layer_[lane] = layer::Layer();
    target_[lane] = values[i];
    value_[lane] = values[i];
    velocity_[lane] = 0;
    last_curve_[lane] = curve::Still{};
  }
  next_due_[track] = kInf;
  busy_until_[track] = -kInf;
  if (meta_[track].tag != 0) raise_tag(false, track);
  stop_running(track);
  // The track is off the running list, so this entry is what makes the next tick report it as
  // changed.
  touched_.push_back(id_of(track));
}

// Moves target, value and queued targets together. Layers hold offsets from the target, so the
// motion goes on unchanged: target 100 and value 60 shifted by 15 become 115 and 75, still 40
// apart.
void AnimationStore::translate(std::uint32_t track, std::span<const float> deltas) {
  check_track(track);
  const std::uint32_t first = first_lane_[track];
  const std::size_t n = std::min<std::size_t>(deltas.size(), lane_count_[track]);
  for (std::size_t i = 0; i < n; ++i) {
    const float d = deltas[i];
    if (d == 0.0f) continue;
    const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
    target_[lane] += d;
    value_[lane] += d;
    for (std::uint32_t p = pending_[lane]; p != kNone; p = pendings_[p].next) {
      pendings_[p].target += d;
    }
  }
  touched_.push_back(id_of(track));
}

bool AnimationStore::at_rest_on(std::uint32_t track, std::span<const float> values) const {
  check_track(track);
  // A track on the running list or with a tag is not at rest, even if its values match.
  if (running_pos_[track] != kNone || meta_[track].tag != 0) return false;
  const std::uint32_t first = first_lane_[track];
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t lane = first + static_cast<std::uint32_t>(i);
    if (!(target_[lane] == values[i] && value_[lane] == values[i] && velocity_[lane] == 0.0f &&
          pending_[lane] == kNone && extra_[lane] == kNone && layer_[lane].resting())) {
      return false;
    }
  }
  return true;
}

bool AnimationStore::sample_exact(TrackId id, std::span<float> values,
                                  std::span<float> velocities) const {
  if (!valid(id)) return false;
  const std::uint32_t n = lane_count_[id.index];
  value::check_write_slice(values, n);
  value::check_write_slice(velocities, n);
  // The track's current clock time gives a fresh result, while value_ holds what was last written.
  const double time = track_time(id.index);
  for (std::uint32_t i = 0; i < n; ++i) {
    const spring::Sample s = sample_lane(first_lane_[id.index] + i, time);
    values[i] = s.value;
    velocities[i] = s.velocity;
  }
  return true;
}

// ---- Clocks, tick and delays ----

double AnimationStore::track_time(std::uint32_t track) const {
  const std::uint32_t clock = clock_[track];
  return clock == 0 ? now_ : subclocks_[clock].time;
}

void AnimationStore::advance_to(double t) {
  const double delta = t - now_;
  now_ = t;
  // Slot 0 is a filler. A scaled clock gains its share of the step: 0.016 s at scale 0.5 adds
  // 0.008 s, and a paused one stands still.
  for (std::size_t i = 1; i < subclocks_.size(); ++i) {
    SubClock& c = subclocks_[i];
    if (c.nodes != 0 && c.scale != 0.0f) c.time += static_cast<double>(c.scale) * delta;
  }
}

void AnimationStore::tick() {
  // Events present when the last tick ended have been on offer since then and are dropped; those
  // raised between ticks stay for one more round.
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(reported_));
  changed_.clear();
  for (const TrackId id : touched_) {
    if (valid(id)) changed_.push_back(id);
  }
  touched_.clear();

  std::size_t pos = 0;
  while (pos < running_.size()) {
    const std::uint32_t t = running_[pos];
    const double tau = track_time(t);
    const std::uint32_t clock = clock_[t];
    const bool paused = clock != 0 && subclocks_[clock].scale == 0.0f;
    // Paused, or waiting with nothing in progress. Such a track gets one pass to write its resting
    // values and is then skipped until a record falls due or a request or clock change wakes it.
    const bool idle = paused || (busy_until_[t] <= tau && next_due_[t] > tau);
    if (idle) {
      if (parked_[t]) {
        ++pos;
        continue;
      }
      parked_[t] = 1;
    } else {
      parked_[t] = 0;
    }
    changed_.push_back(id_of(t));
    if (tau >= next_due_[t]) apply_due(t, tau);

    const std::uint32_t first = first_lane_[t];
    const std::uint32_t n = lane_count_[t];
    bool extras = false;
    for (std::uint32_t lane = first; lane < first + n; ++lane) {
      const spring::Sample s = layer_[lane].sample(tau);
      value_[lane] = target_[lane] + s.value;
      velocity_[lane] = s.velocity;
      extras |= extra_[lane] != kNone;
    }
    if (extras) {
      for (std::uint32_t lane = first; lane < first + n; ++lane) {
        // `link` points at the field that leads to the current record, the lane's head or a
        // `next`, so a finished segment is cut out the same way in both cases.
        std::uint32_t* link = &extra_[lane];
        while (*link != kNone) {
          const std::uint32_t e = *link;
          Extra& x = extras_[e];
          if (x.layer.end_time() <= tau) {
            *link = x.next;
            extras_.release(e);
            continue;
          }
          const spring::Sample s = x.layer.sample(tau);
          value_[lane] += s.value;
          velocity_[lane] += s.velocity;
          link = &x.next;
        }
      }
    }

    // Finished with nothing queued: the lanes are set exactly onto their targets, removing the
    // remainder that the tolerance allowed.
    if (tau >= busy_until_[t] && next_due_[t] == kInf) {
      for (std::uint32_t lane = first; lane < first + n; ++lane) {
        drop_extras(lane);
        layer_[lane] = layer::Layer();
        value_[lane] = target_[lane];
        velocity_[lane] = 0;
      }
      const Meta& m = meta_[t];
      events_.push_back(Settled{m.prop, id_of(t), m.node});
      if (m.tag != 0) raise_tag(true, t);
      stop_running(t);
      continue;  // the last entry moved into this position
    }
    ++pos;
  }
  reported_ = events_.size();
}

// Tracks waiting on a delay count as running; those on a paused clock do not.
bool AnimationStore::running() const {
  if (subclocks_.empty()) return !running_.empty();
  for (const std::uint32_t t : running_) {
    const std::uint32_t clock = clock_[t];
    if (clock == 0 || subclocks_[clock].scale != 0.0f) return true;
  }
  return false;
}

// Has a value only when the unpaused running tracks are all just waiting for a queued record; a
// track in motion gives nullopt, as does having nothing to wait for.
std::optional<double> AnimationStore::waiting_until() const {
  double best = kInf;
  for (const std::uint32_t t : running_) {
    const std::uint32_t clock = clock_[t];
    float scale = 1.0f;
    if (clock != 0) {
      scale = subclocks_[clock].scale;
      if (scale == 0.0f) continue;
    }
    const double tau = track_time(t);
    if (!std::isfinite(next_due_[t]) || busy_until_[t] > tau) return std::nullopt;
    // Turns the track's own time into store time: 0.5 s left at scale 0.25 takes 2 s.
    const double candidate = now_ + std::max(next_due_[t] - tau, 0.0) / scale;
    if (candidate < best) best = candidate;
  }
  if (!std::isfinite(best)) return std::nullopt;
  return best;
}

bool AnimationStore::is_node_animating(NodeId node) const {
  for (std::uint32_t t = first_track_of(node).value_or(kNone); t != kNone;
       t = meta_[t].next_of_node) {
    if (running_pos_[t] != kNone) return true;
  }
  return false;
}

bool AnimationStore::is_animating(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  return track && running_pos_[*track] != kNone;
}

bool AnimationStore::any_animating(NodeId node, std::span<const PropId> props) const {
  const auto it = first_of_node_.find(node);
  if (it == first_of_node_.end()) return false;
  for (std::uint32_t t = it->second; t != kNone; t = meta_[t].next_of_node) {
    if (running_pos_[t] != kNone && std::ranges::find(props, meta_[t].prop) != props.end())
      return true;
  }
  return false;
}

void AnimationStore::push_pending(std::uint32_t lane, const Pending& record) {
  const std::uint32_t p = pendings_.acquire();
  pendings_[p] = record;
  // Kept in order of start; records with an equal start stay in the order they were added.
  std::uint32_t* link = &pending_[lane];
  while (*link != kNone && pendings_[*link].start <= record.start) link = &pendings_[*link].next;
  pendings_[p].next = *link;
  *link = p;
}

void AnimationStore::apply_due(std::uint32_t track, double time) {
  check_track(track);
  const float eps = tolerance(meta_[track].value_class);
  const std::uint32_t first = first_lane_[track];
  for (std::uint32_t lane = first; lane < first + lane_count_[track]; ++lane) {
    while (pending_[lane] != kNone && pendings_[pending_[lane]].start <= time) {
      const std::uint32_t p = pending_[lane];
      const Pending due = pendings_[p];
      pending_[lane] = due.next;
      pendings_.release(p);
      // Starts from the record's own time and not from the tick's: a record due at 1.00 and picked
      // up at 1.01 is already 0.01 s into its motion.
      start_lane(lane, due.curve, due.mode, !std::isnan(due.velocity), due.start, due.target,
                 due.velocity, eps, 10.0f * eps);
    }
  }
  recompute(track);
}

void AnimationStore::recompute(std::uint32_t track) {
  check_track(track);
  // The queue is sorted, so its head gives a lane's earliest start. Without any moving segment the
  // busy time stays at minus infinity.
  double due = kInf;
  double busy = -kInf;
  const std::uint32_t first = first_lane_[track];
  for (std::uint32_t lane = first; lane < first + lane_count_[track]; ++lane) {
    if (pending_[lane] != kNone) {
      const double start = pendings_[pending_[lane]].start;
      if (start < due) due = start;
    }
    if (!layer_[lane].resting()) busy = std::max(busy, layer_[lane].end_time());
    for (std::uint32_t e = extra_[lane]; e != kNone; e = extras_[e].next) {
      busy = std::max(busy, extras_[e].layer.end_time());
    }
  }
  next_due_[track] = due;
  busy_until_[track] = busy;
}

void AnimationStore::commit_scheduled(std::uint32_t track, std::uint64_t tag) {
  check_track(track);
  // The track carries one tag at a time, so a new request ends the old one as not completed, even
  // when its own tag is 0.
  if (meta_[track].tag != 0) raise_tag(false, track);
  meta_[track].tag = tag;
  parked_[track] = 0;
  recompute(track);
  if (running_pos_[track] == kNone) {
    running_pos_[track] = static_cast<std::uint32_t>(running_.size());
    running_.push_back(track);
  }
}

double AnimationStore::node_time(NodeId node) const {
  const auto it = clock_of_node_.find(node);
  return it == clock_of_node_.end() ? now_ : subclocks_[it->second].time;
}

float AnimationStore::node_time_scale(NodeId node) const {
  const auto it = clock_of_node_.find(node);
  return it == clock_of_node_.end() ? 1.0f : subclocks_[it->second].scale;
}

void AnimationStore::set_node_time_scale(NodeId node, float scale) {
  float s = 1.0f;
  // Negative scales pause the node, and NaN or infinity reads as normal speed.
  if (std::isfinite(scale)) s = scale > 0.0f ? scale : 0.0f;
  const auto it = clock_of_node_.find(node);
  const std::uint32_t old = it == clock_of_node_.end() ? 0 : it->second;
  if (old == 0 ? s == 1.0f : subclocks_[old].scale == s) return;

  std::uint32_t fresh = 0;
  if (s != 1.0f) {
    // Nodes with the same scale share a clock. Slots without nodes are skipped, as they sit on the
    // free list.
    for (std::uint32_t i = 1; i < subclocks_.size(); ++i) {
      if (subclocks_[i].nodes != 0 && subclocks_[i].scale == s) {
        fresh = i;
        break;
      }
    }
    if (fresh == 0) {
      if (subclocks_.empty()) subclocks_.push_back(SubClock{0, 1, 0});
      const SubClock clock{now_, s, 0};
      if (!free_subclocks_.empty()) {
        fresh = free_subclocks_.back();
        free_subclocks_.pop_back();
        subclocks_[fresh] = clock;
      } else {
        fresh = static_cast<std::uint32_t>(subclocks_.size());
        subclocks_.push_back(clock);
      }
    }
  }
  // Stored times belong to the old clock and are shifted to the new one: with the old at 4 and the
  // new at 10, a segment begun at 3 becomes 9, still 1 s old.
  const double delta =
      (fresh == 0 ? now_ : subclocks_[fresh].time) - (old == 0 ? now_ : subclocks_[old].time);
  if (fresh == 0) {
    clock_of_node_.erase(node);
  } else {
    subclocks_[fresh].nodes += 1;
    clock_of_node_[node] = fresh;
  }
  for (std::uint32_t t = first_track_of(node).value_or(kNone); t != kNone;
       t = meta_[t].next_of_node) {
    if (delta != 0.0) {
      const std::uint32_t first = first_lane_[t];
      for (std::uint32_t lane = first; lane < first + lane_count_[t]; ++lane) {
        layer_[lane].shift(delta);
        for (std::uint32_t e = extra_[lane]; e != kNone; e = extras_[e].next) {
          extras_[e].layer.shift(delta);
        }
        for (std::uint32_t p = pending_[lane]; p != kNone; p = pendings_[p].next) {
          pendings_[p].start += delta;
        }
      }
      busy_until_[t] += delta;
      next_due_[t] += delta;
    }
    clock_[t] = fresh;
    parked_[t] = 0;
  }
  // Released last: until here the old clock's time is needed, and its slot must not be picked as
  // the fresh one and overwritten.
  release_subclock(old);
}

// ---- Typed fronts ----

std::pair<TrackId, bool> AnimationStore::animate_changed(NodeId node, PropId prop,
                                                         std::uint8_t value_class,
                                                         const curve::Anim& request, float target) {
  // A property seen for the first time has no value to move from, so its target goes to
  // set_changed instead of being animated.
  if (const auto track = find(node, prop)) {
    check_lanes(*track, 1);
    const float targets[1] = {target};
    const bool started = animate_raw(*track, targets, request);
    return {id_of(*track), started};
  }
  return set_changed(node, prop, value_class, target);
}

}  // namespace quarl_motion::store
