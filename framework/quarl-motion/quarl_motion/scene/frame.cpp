/*
 * Advances the scene by one frame, turns dirty nodes into Presented records and takes in changes
 * of a node's laid-out frame. A frame ticks the store, settles entries and exits, hands changed
 * tracks to their nodes, ends finished travels, presents, and then removes nodes whose exit is
 * over. Between frames, present() can run the presenting step alone. Presenting walks parents
 * before children, since a child reads its parent's dirty flag, drawn size and origin. A layout
 * change samples where the node is drawn now and starts its tracks from there toward the new
 * frame.
 */
#include <algorithm>
#include <cmath>

#include "quarl_base/fatal.h"
#include "quarl_motion/scene/scene.h"

namespace quarl_motion::scene {

namespace {

// Below this blended opacity an exit is over.
constexpr float kGone = 0.003921569f;

// A travelling node's rectangle at progress (px, py) of each axis from where it started to its
// laid-out place, moved by its ancestors' offsets `sum`.
value::Rect along_path(const Node& n, value::Vec2 sum, float px, float py) {
  // The two edges of an axis are interpolated separately and the size is what lies between them.
  // From x 0, width 10 to x 100, width 20, progress 0.5 puts the edges at 50 and 65, so the width
  // is 15.
  const value::Rect& from = n.path.from;
  const float lx = n.path.laid.x + sum.x;
  const float ly = n.path.laid.y + sum.y;
  const float x0 = from.x + (lx - from.x) * px;
  const float y0 = from.y + (ly - from.y) * py;
  const float x1 = from.x + from.w + (lx + n.path.laid.w - (from.x + from.w)) * px;
  const float y1 = from.y + from.h + (ly + n.path.laid.h - (from.y + from.h)) * py;
  return value::Rect{x0, y0, x1 - x0, y1 - y0};
}

// The wipe of a node with a mask edge: `amount` (0 to 1) of its `size` cut from that edge, with
// its feather.
void add_edge_mask(Mask& mask, const Node& n, float amount, value::Vec2 size) {
  if (!n.mask_edge) return;
  const float m = std::clamp(amount, 0.0f, 1.0f);
  // The negated test also returns for NaN, which std::clamp passes through.
  if (!(m > 0.0f)) return;
  using transition::RevealEdge;
  const RevealEdge edge = *n.mask_edge;
  const bool across = edge == RevealEdge::Right || edge == RevealEdge::Left;
  const float d = m * (across ? size.x : size.y);
  // The table is indexed by the enum's value, so its order must match RevealEdge. The mask with 3
  // keeps the index inside the four entries.
  static constexpr float quarl::Edges::*kSide[4] = {&quarl::Edges::right, &quarl::Edges::left,
                                                    &quarl::Edges::bottom, &quarl::Edges::top};
  const auto side = kSide[static_cast<std::size_t>(edge) & 3];
  mask.insets.*side += d;
  // The feather grows with the cut until it reaches its full width, so a wipe does not begin with
  // a wide soft edge. With a feather of 20, a cut of 5 gives 5 and a cut of 30 gives 20.
  mask.feathers.*side = std::min(d / std::max(n.mask_feather, 0.001f), 1.0f) * n.mask_feather;
}

// The presented flags: the categories of the node's running tracks (a travel counts as both
// position categories), whether it changed itself or through a dirty parent (then with the
// parent's running categories), masked, blurred.
std::uint32_t presented_flags(const store::AnimationStore& store, const Node& n, const Node* parent,
                              bool via_parent, bool travelling, const Mask& mask, float blur) {
  std::uint32_t running_bits = 0;
  bool own_running = false;
  for (auto t = store.first_track_of(n.id); t && *t != store::kNone;
       t = store.meta(*t).next_of_node) {
    if (store.running_position(*t) != store::kNone) {
      running_bits |= categories(store.meta(*t).prop);
      own_running = true;
    }
  }
  if (travelling) running_bits |= 1 | 2;
  // Bits 8 to 15 hold the node's own running categories, and bits 16 to 23 those inherited from
  // the parent.
  std::uint32_t flags = (running_bits & 0xFF) << 8;
  if (!via_parent || own_running) flags |= kChanged;
  if (via_parent) {
    flags |= kParentDirty;
    if (parent->presented) {
      const std::uint32_t pf = parent->presented->flags;
      // The parent's own and inherited bits are merged, so a running category reaches
      // grandchildren too. This needs the parent to have been presented first.
      flags |= (((pf >> 8) | (pf >> 16)) & 0xFF) << 16;
    }
  }
  if (!mask.is_none()) flags |= kMasked;
  if (blur > 0.0f) flags |= kBlurred;
  return flags;
}

}  // namespace

LayoutAnim LayoutAnim::instant() {
  LayoutAnim a;
  a.x.curve = curve::Still{};
  a.y.curve = curve::Still{};
  return a;
}

bool LayoutAnim::is_instant() const {
  // Edges or travel make a change count as animated even when both curves are still.
  return x.curve.kind() == curve::Curve::Kind::kStill &&
         y.curve.kind() == curve::Curve::Kind::kStill && !edges && !travel;
}

LayoutAnim LayoutAnim::width_leads() const {
  LayoutAnim a = *this;
  if (const auto* s = x.curve.get_if<spring::Spring>()) {
    // A shorter spring on x lets the width settle before the height: a duration of 0.5 becomes
    // 0.39. Curves that are not springs stay as they are.
    a.x.curve = curve::Curve(s->with_duration(s->duration() * 0.78f));
  }
  return a;
}

void Scene::mark_all_dirty() {
  for (Node& n : nodes_) {
    if (n.live) n.dirty = true;
  }
}

void Scene::set_pixel_scale(float scale) {
  const float s = std::max(scale, 1.0f);
  if (s == store_.pixel_scale()) return;
  store_.set_pixel_scale(s);
  // Drawn rectangles are snapped at this scale, so a new scale outdates the presented ones.
  mark_all_dirty();
}

void Scene::set_reduced_motion(bool on) {
  // Setting the same value presents nothing anew.
  if (on == store_.reduced_motion()) return;
  ++writes_;
  store_.set_reduced_motion(on);
  mark_all_dirty();
}

void Scene::set_trace(std::unique_ptr<trace::MotionTrace> trace) {
  trace_ = std::move(trace);
  // Intents gathered for the former trace must not be handed to the new one.
  intents_.clear();
}

void Scene::trace_name(NodeId node, std::optional<std::string> name) {
  if (!trace_) return;
  // A true result gets the node presented again, which puts it in the list that the trace receives
  // with the next frame.
  if (trace_->set_name(node, std::move(name))) {
    if (const auto s = slot(node)) at(*s).dirty = true;
  }
}

void Scene::trace_namespace(NodeId node, std::optional<std::pair<std::string, std::string>> pair) {
  if (!trace_) return;
  if (trace_->set_namespace(node, std::move(pair))) {
    if (const auto s = slot(node)) at(*s).dirty = true;
  }
}

std::optional<Presented> Scene::presented(NodeId node) const {
  const auto s = slot(node);
  if (!s) return std::nullopt;
  return nodes_[*s].presented;
}

value::Vec2 Scene::ancestor_sum(std::uint32_t s) const {
  value::Vec2 sum;
  // Adds up the laid-out frames of the ancestors, without their running tracks or transitions. The
  // node's own frame is left out.
  for (std::uint32_t p = checked(s).parent; p != kNoSlot; p = nodes_[p].parent) {
    sum.x += nodes_[p].frame.x;
    sum.y += nodes_[p].frame.y;
  }
  return sum;
}

FrameReport Scene::frame() {
  store_.tick();
  if (removed_reported_ > removed_.size()) {
    quarl::fatal("range end index " + std::to_string(removed_reported_) +
                 " out of range for slice of length " + std::to_string(removed_.size()));
  }
  // Drops the ids that the previous report carried. Ids from removals made between frames stay for
  // this one: with 3 reported and 5 held, 2 remain.
  removed_.erase(removed_.begin(),
                 removed_.begin() + static_cast<std::ptrdiff_t>(removed_reported_));
  exits_done_.clear();

  for (const store::MotionEvent& e : store_.events()) {
    const auto* settled = std::get_if<store::Settled>(&e);
    if (!settled || settled->prop != kPresence) continue;
    const auto s = slot(settled->node);
    if (!s) continue;
    Node& n = at(*s);
    if (n.phase.kind == Phase::Kind::kEntering) {
      n.phase = Phase::present();
      n.dirty = true;
    } else if (n.phase.is_exiting() && n.phase.exit == n.presence_count) {
      exits_done_.push_back(*s);
    }
  }
  // An exit is also over once its blended opacity falls below kGone, even if the spring has not
  // settled yet.
  for (const TrackId id : store_.changed()) {
    if (!store_.valid(id)) continue;
    const store::Meta& m = store_.meta(id.index);
    if (m.prop != kPresence) continue;
    const auto s = slot(m.node);
    if (!s) continue;
    const Node& n = nodes_[*s];
    if (!n.phase.is_exiting() || n.phase.exit != n.presence_count) continue;
    // A node whose presence settled in this same frame may be queued already and must not be
    // listed twice.
    if (std::find(exits_done_.begin(), exits_done_.end(), *s) != exits_done_.end()) continue;
    const float p = store_.lane_value(store_.first_lane(id.index));
    const float opacity = (n.effect_to.opacity - n.effect_from.opacity) * p + n.effect_from.opacity;
    if (opacity < kGone) exits_done_.push_back(*s);
  }
  for (const TrackId id : store_.changed()) {
    if (!store_.valid(id)) continue;
    const store::Meta& m = store_.meta(id.index);
    const auto s = slot(m.node);
    if (!s) continue;
    Node& n = at(*s);
    // This has to happen before presenting, which skips nodes that are neither dirty nor under a
    // dirty parent.
    n.dirty = true;
    if (m.prop.value < kSceneProps) n.tracks[m.prop.value] = id;
  }

  static constexpr PropId kCarriers[] = {kFrame, kTravel,  kOffset, kPresence,
                                         kScale, kOpacity, kBlur};
  for (std::size_t i = 0; i < travelling_.size();) {
    const std::uint32_t s = travelling_[i];
    // A travel lasts while its own track runs or an ancestor has a running track that carries it
    // along. The index stays put when a travel ends, so the loop relies on end_path taking the
    // node out of travelling_.
    bool moving = running(nodes_[s], kTravel);
    for (std::uint32_t p = nodes_[s].parent; !moving && p != kNoSlot; p = nodes_[p].parent) {
      for (const PropId prop : kCarriers) moving = moving || running(nodes_[p], prop);
    }
    if (moving) {
      at(s).path.origin = ancestor_sum(s);
      ++i;
      continue;
    }
    // The resting place is read before end_path, because it may come from the path being ended.
    const value::Rect laid = nodes_[s].path.active ? nodes_[s].path.laid : nodes_[s].frame;
    end_path(s);
    snap_frame(s, laid);
  }

  if (order_dirty_) rebuild_order();
  presented_.clear();
  // Records kept by present() since the last frame go first, so the trace sees them as well.
  presented_.insert(presented_.end(), carried_.begin(), carried_.end());
  carried_.clear();
  present_dirty();
  // Finished exits go after presenting, so their last look is still reported. The live check is
  // needed because removing a parent also removes its children, which may be in this list too.
  for (const std::uint32_t s : exits_done_) {
    if (nodes_[s].live) remove_now(s);
  }
  removed_reported_ = removed_.size();
  const bool animating = store_.running();
  events_.assign(store_.events().begin(), store_.events().end());
  finished_.clear();
  finished_seen_.clear();
  for (const store::MotionEvent& e : events_) {
    const auto* settled = std::get_if<store::Settled>(&e);
    // Several properties of a node may settle in one frame, and the set makes that a single entry.
    // The node is finished only if it still exists and nothing else of it animates.
    if (!settled || !finished_seen_.insert(settled->node.value).second) continue;
    if (contains(settled->node) && !store_.is_node_animating(settled->node)) {
      finished_.push_back(settled->node);
    }
  }
  if (trace_) {
    trace_->frame(presented_, removed_, events_, intents_, store_.now());
    intents_.clear();
  }
  return {presented_, removed_, events_, finished_, animating};
}

void Scene::present() {
  if (order_dirty_) rebuild_order();
  // New records are appended to those already there, and this marks where they begin so that just
  // they are carried over.
  const std::size_t before = presented_.size();
  present_dirty();
  if (trace_) carried_.insert(carried_.end(), presented_.begin() + before, presented_.end());
}

void Scene::rebuild_order() {
  order_.clear();
  for (std::uint32_t r = first_root_; r != kNoSlot; r = nodes_[r].next_sibling) {
    order_.push_back(r);
  }
  // order_ serves as its own queue: roots come first and each entry appends its children, so a
  // parent always precedes its descendants. The loop uses an index because push_back may move the
  // storage.
  for (std::size_t i = 0; i < order_.size(); ++i) {
    for (std::uint32_t c = nodes_[order_[i]].first_child; c != kNoSlot;
         c = nodes_[c].next_sibling) {
      order_.push_back(c);
    }
  }
  order_dirty_ = false;
}

void Scene::present_dirty() {
  if (order_.empty()) return;
  const bool reduced = store_.reduced_motion();
  const float pixel_scale = store_.pixel_scale();
  for (const std::uint32_t s : order_) present_node(s, reduced, pixel_scale);
  // Flags are cleared in a second pass, as children later in the order still need to see that
  // their parent was dirty.
  for (const std::uint32_t s : order_) at(s).dirty = false;
}

void Scene::present_node(std::uint32_t s, bool reduced, float pixel_scale) {
  Node& n = at(s);
  const Node* parent = n.parent != kNoSlot ? &nodes_[n.parent] : nullptr;
  bool via_parent = false;
  if (parent && parent->dirty) {
    n.dirty = true;
    via_parent = true;
  }
  if (!n.dirty) return;

  // World rectangle.
  value::Vec2 e;
  value::Vec2 f;
  const bool travelling = n.path.active;
  // A travel is measured against the ancestors' laid-out frames, so the parent's drawn origin is
  // not added on this branch.
  const value::Vec2 sum = travelling ? ancestor_sum(s) : value::Vec2{};
  if (travelling) {
    value::Vec2 progress{1, 1};
    if (const auto lanes = lanes_of(n, kTravel)) progress = value::read_lanes<value::Vec2>(*lanes);
    const value::Rect r = along_path(n, sum, progress.x, progress.y);
    e = {r.x, r.y};
    f = {r.w, r.h};
  } else {
    value::Rect local = n.frame;
    if (const auto lanes = lanes_of(n, kFrame)) local = value::read_lanes<value::Rect>(*lanes);
    e = {local.x, local.y};
    f = {local.w, local.h};
    if (parent) {
      e.x += parent->content_origin.x;
      e.y += parent->content_origin.y;
      // Moves the child by the difference between the parent's drawn and laid-out width, which
      // keeps its distance from the trailing edge. A parent drawn 120 wide with a frame of 200
      // shifts it by -80.
      if (n.ride_trailing) e.x += parent->world.w - parent->frame.w;
    }
  }

  const float p = presence_now(s);
  Endpoint blend = Endpoint::blend(n.effect_from, n.effect_to, p);
  // With reduced motion an entry or exit is a plain fade: of the whole effect just the opacity is
  // kept.
  if (reduced) {
    const float opacity = blend.opacity;
    blend = Endpoint::identity();
    blend.opacity = opacity;
  }

  auto scalar = [&](PropId prop, float fallback) {
    const auto lanes = lanes_of(n, prop);
    return lanes ? (*lanes)[0] : fallback;
  };
  const float opacity_value = scalar(kOpacity, n.opacity);
  const float scale_value = scalar(kScale, 1.0f);
  const float rotation = scalar(kRotation, 0.0f);
  const float blur_value = scalar(kBlur, 0.0f);
  value::Vec2 offset;
  if (const auto lanes = lanes_of(n, kOffset)) offset = value::read_lanes<value::Vec2>(*lanes);
  value::Corners radius = n.radius;
  if (const auto lanes = lanes_of(n, kRadius)) radius = value::read_lanes<value::Corners>(*lanes);
  value::Color fill = n.fill;
  if (const auto lanes = lanes_of(n, kFill)) fill = value::Color::read_lanes(*lanes);
  Mask mask;
  if (const auto lanes = lanes_of(n, kMask)) {
    for (int i = 0; i < 4; ++i) mask.insets[i] = (*lanes)[i];
  }
  add_edge_mask(mask, n, blend.mask, f);

  // `fraction` is relative to the node's own size: 0.5 at a width of 40 adds 20.
  const value::Vec2 origin{e.x + offset.x + blend.offset.x + blend.fraction.x * f.x,
                           e.y + offset.y + blend.offset.y + blend.fraction.y * f.y};

  float blur = std::max(blur_value + blend.blur, 0.0f);
  // The faint tail of a blur counts as none, so the node is not flagged as blurred for it.
  if (blur < 1.0f / 64.0f) blur = 0.0f;
  const std::uint32_t flags =
      presented_flags(store_, n, parent, via_parent, travelling, mask, blur);

  // Where the node comes to rest.
  Rest& rest = rests_[s];
  const Rest* parent_rest = parent ? &rests_[n.parent] : nullptr;
  // The drawn place is the resting place if the parent rests where it is drawn and no position
  // track of this node runs. A trailing node also depends on its parent's width, so it takes the
  // longer way.
  const bool settled_here = !n.ride_trailing &&
                            (!parent || (parent_rest->origin.x == parent->content_origin.x &&
                                         parent_rest->origin.y == parent->content_origin.y)) &&
                            !running(n, kTravel) && !running(n, kFrame) && !running(n, kPresence) &&
                            !running(n, kOffset);
  const value::Rect current{origin.x, origin.y, f.x, f.y};
  if (settled_here) {
    rest.rect = current;
  } else {
    // Gives the values a property is heading for, or the fallback when it has no track.
    auto final_lanes = [&](PropId prop, std::array<float, 4> fallback) {
      if (const auto id = track_of(n, prop)) {
        store_.targets_of(*id, fallback);
      }
      return fallback;
    };
    value::Rect r;
    if (travelling) {
      const auto t = final_lanes(kTravel, {1, 1, 0, 0});
      r = along_path(n, sum, t[0], t[1]);
    } else {
      std::array<float, 4> base{};
      value::write_lanes(n.frame, base);
      const value::Rect local = value::read_lanes<value::Rect>(final_lanes(kFrame, base));
      const value::Vec2 po = parent ? parent_rest->origin : value::Vec2{};
      // Building on the parent's resting origin gives the final place even while the parent is
      // still moving. The trailing shift is left out, as it is zero once the parent has its
      // laid-out width.
      r = {po.x + local.x, po.y + local.y, local.w, local.h};
    }
    if (!reduced) {
      const float pt = final_lanes(kPresence, {1, 0, 0, 0})[0];
      const Endpoint at_rest = Endpoint::blend(n.effect_from, n.effect_to, pt);
      r.x += at_rest.offset.x + at_rest.fraction.x * r.w;
      r.y += at_rest.offset.y + at_rest.fraction.y * r.h;
    }
    const auto off = final_lanes(kOffset, {0, 0, 0, 0});
    r.x += off[0];
    r.y += off[1];
    rest.rect = r;
  }
  rest.origin = {rest.rect.x, rest.rect.y};
  rest.moving = !(rest.rect == current);

  // `world` is the rectangle before offsets and the presence effect, while content_origin includes
  // them. Children start from the latter, so an effect that moves a node carries its whole
  // subtree.
  n.world = {e.x, e.y, f.x, f.y};
  n.content_origin = origin;

  Presented out;
  if (parent) out.parent = parent->id;
  out.phase = n.phase;
  out.id = n.id;
  // Snapping touches the output alone. Children build on the unsnapped origin, so rounding does
  // not add up down the tree.
  out.rect = snap_rect(current, pixel_scale);
  out.anchor = {origin.x + n.anchor.x * f.x, origin.y + n.anchor.y * f.y};
  out.radius = radius;
  out.fill = fill;
  out.mask = mask;
  // A spring can overshoot its target, so opacity is clamped here, and scale is kept from going
  // negative below.
  out.opacity = std::clamp(blend.opacity * opacity_value, 0.0f, 1.0f);
  const float scale = std::max(blend.scale * scale_value, 0.0f);
  out.scale = {scale, scale};
  out.rotation = rotation;
  out.blur = blur;
  out.flags = flags;
  out.factor = std::clamp(blend.factor, 0.0f, 1.0f);
  out.live = !(n.phase.is_exiting() && n.transition.flag != 0);
  n.presented = out;
  presented_.push_back(out);
}

std::pair<std::uint32_t, float> Scene::sampling_error() const {
  std::uint32_t count = 0;
  float largest = 0.0f;
  const float scale = store_.pixel_scale();
  for (const std::uint32_t s : order_) {
    const Node& n = nodes_[s];
    if (!n.live || !n.presented) continue;
    const value::Rect& r = n.presented->rect;
    const RectDual world = world_dual(s);
    const OriginDual origin = origin_dual(s);
    const float w = world[2].value - world[0].value;
    const float h = world[3].value - world[1].value;
    // Compares the left, top, right and bottom edges of the presented rectangle with freshly
    // evaluated ones. The presented one was snapped, so the result, in pixels, includes the
    // snapping.
    const float errors[4] = {std::fabs(r.x - origin[0].value), std::fabs(r.y - origin[1].value),
                             std::fabs(r.x + r.w - (origin[0].value + w)),
                             std::fabs(r.y + r.h - (origin[1].value + h))};
    for (const float e : errors) {
      const float px = e * scale;
      if (px > largest) largest = px;
    }
    count += 4;
  }
  return {count, largest};
}

// ---- Layout changes ----

void Scene::set_frame_drawn(NodeId node, const value::Rect& frame, const LayoutAnim& anim,
                            OriginDual start_shift) {
  ++writes_;
  const auto found = slot(node);
  if (!found) return;
  const std::uint32_t s = *found;
  const auto frame_track = store_.find(node, kFrame);
  if (frame == nodes_[s].frame && !nodes_[s].path.active && !frame_track) return;
  // The difference needs the old width, so trailing children are adjusted before the frame is
  // replaced.
  if (frame.w != nodes_[s].frame.w) rebase_trailing(s, frame.w - nodes_[s].frame.w);

  const bool instant = anim.is_instant();
  const bool frame_running = frame_track && store_.running_position(*frame_track) != store::kNone;
  // With keep_running_ set, an instant request for the place a running track already heads to lets
  // that track finish. Targets within 0.001 in each lane count as the same place.
  if (instant && !nodes_[s].path.active && keep_running_ && frame_running) {
    const auto targets = store_.lane_targets_4(*frame_track);
    std::array<float, 4> wanted{};
    value::write_lanes(frame, wanted);
    bool close = true;
    for (int i = 0; i < 4; ++i) close &= std::fabs(targets[i] - wanted[i]) <= 0.001f;
    if (close) return;
  }
  // Any other instant change stops the travel or track and puts the node at the new frame.
  if (instant && (nodes_[s].path.active || frame_running)) {
    end_path(s);
    at(s).frame = frame;
    snap_frame(s, frame);
    at(s).dirty = true;
    return;
  }
  if (frame == nodes_[s].frame && !nodes_[s].path.active) return;
  intent(node, 3, expected_seconds(anim.x.curve));

  if (anim.travel && !store_.reduced_motion()) {
    RectDual now =
        nodes_[s].path.active ? path_dual(s, nodes_[s].path, nodes_[s].path.origin) : laid_dual(s);
    // Lanes 0 and 2 are the x edges, 1 and 3 the y edges, so `i % 2` picks the axis of the shift.
    for (int i = 0; i < 4; ++i) {
      now[i].value += start_shift[i % 2].value;
      now[i].velocity += start_shift[i % 2].velocity;
    }
    at(s).frame = frame;
    start_path(s, {now[0].value, now[1].value, now[2].value, now[3].value},
               {now[0].velocity, now[1].velocity, now[2].velocity, now[3].velocity}, anim);
    return;
  }

  const bool was_travelling = nodes_[s].path.active;
  if (was_travelling) {
    // A travel is evaluated in world coordinates but the frame track is relative to the parent.
    // The parent's origin and, for a trailing node, its extra width are therefore taken off both
    // position and velocity.
    RectDual world = path_dual(s, nodes_[s].path, nodes_[s].path.origin);
    if (nodes_[s].parent != kNoSlot) {
      const std::uint32_t p = nodes_[s].parent;
      const OriginDual po = origin_dual(p);
      Dual excess;
      if (nodes_[s].ride_trailing) {
        const RectDual pw = world_dual(p);
        excess = {pw[2].value - pw[0].value - nodes_[p].frame.w, pw[2].velocity - pw[0].velocity};
      }
      for (int i = 0; i < 4; ++i) {
        const int axis = i % 2;
        world[i].value -= po[axis].value + (axis == 0 ? excess.value : 0.0f);
        world[i].velocity -= po[axis].velocity + (axis == 0 ? excess.velocity : 0.0f);
      }
    }
    end_path(s);
    const value::Rect local{world[0].value, world[1].value, world[2].value - world[0].value,
                            world[3].value - world[1].value};
    snap_frame(s, local);
    // The targets equal the place just snapped to, and what this request adds is the velocity of
    // the ended travel. The animations started below can then carry on at that speed.
    const float targets[4] = {world[0].value, world[1].value, world[2].value, world[3].value};
    const float velocities[4] = {world[0].velocity, world[1].velocity, world[2].velocity,
                                 world[3].velocity};
    const std::uint32_t track = *store_.find(node, kFrame);
    store_.animate_raw(track, targets, detail::request_for(spring::Spring(0.5f, 0.0f)),
                       std::span<const float>(velocities));
    store_track(s, kFrame, store_.id_of(track), true);
  } else if (!frame_track) {
    // Gives the node a track resting at its old frame, so there is something to animate from. It
    // must come before the frame is replaced below.
    track_set(s, nodes_[s].frame);
  }

  at(s).frame = frame;
  // Without travel the frame track found above is still the node's, when there was one.
  const std::uint32_t track =
      frame_track && !was_travelling ? *frame_track : *store_.find(node, kFrame);
  std::array<float, 4> wanted{};
  value::write_lanes(frame, wanted);
  auto continuing = [](curve::Anim a) {
    a.start = curve::Start::continuing();
    return a;
  };
  if (!anim.edges) {
    // Two requests give each axis its own curve. The first changes the targets of the x edges and
    // repeats those of y; in the second the x targets are already the wanted ones, so y is what
    // changes.
    std::array<float, 4> step = store_.lane_targets_4(track);
    step[0] = wanted[0];
    step[2] = wanted[2];
    store_.animate_raw(track, step, continuing(anim.x));
    store_.animate_raw(track, wanted, continuing(anim.y));
  } else {
    const std::array<float, 4> current = store_.lane_targets_4(track);
    const curve::Anim lead = continuing(anim.edges->first);
    const curve::Anim trail = continuing(anim.edges->second);
    // Per axis the edge on the side the centre moves to leads.
    const bool x_grows = wanted[0] + wanted[2] > current[0] + current[2];
    const bool y_grows = wanted[1] + wanted[3] > current[1] + current[3];
    // Going from edges 0 and 100 to 50 and 150 raises the sum from 100 to 200, so the right edge
    // gets the leading curve and the left edge follows.
    const curve::Anim* per_lane[4] = {x_grows ? &trail : &lead, y_grows ? &trail : &lead,
                                      x_grows ? &lead : &trail, y_grows ? &lead : &trail};
    for (std::uint32_t lane : {0u, 2u, 1u, 3u}) {
      const float target[1] = {wanted[lane]};
      store_.animate_raw(track, target, *per_lane[lane], std::nullopt, lane);
    }
  }
  store_track(s, kFrame, store_.id_of(track), false);
  at(s).dirty = true;
}

}  // namespace quarl_motion::scene
