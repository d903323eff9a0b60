// The motion step: the motion, paint and report phases that follow the latch in every frame, and
// what they ask of the runtime (the node index, finished exits pruned, landed group fades, kept
// nodes and reveals followed), with its colour and track read-outs.
#include "runtime/pipeline/motion_step.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "el/handler_set.h"
#include "flight/text_flight.h"
#include "growth/track.h"
#include "live/source.h"
#include "pixels/image_atlas.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/value.h"
#include "render/instance.h"
#include "rewind/rewind.h"
#include "runtime/commit/apply/presence.h"
#include "runtime/commit/flatten.h"
#include "runtime/commit/virtual_window.h"
#include "runtime/focus/focus.h"
#include "runtime/focus/hover.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/fold_hold.h"
#include "runtime/motion/live_latch.h"
#include "runtime/motion/order.h"
#include "runtime/motion/props.h"
#include "runtime/motion/rewind.h"
#include "runtime/motion/text_flights.h"
#include "runtime/motion/tracks.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/pipeline.h"
#include "runtime/scroll/reveal.h"
#include "runtime/scroll/sticky.h"
#include "runtime/scroll/watch.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/apply_scratch.h"
#include "runtime/state/cache_layer.h"
#include "runtime/state/key_index.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/pixel_snap.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace quarl::runtime {

using quarl_motion::props::PropId;

// Gives the animated colour only while its track is running; a missing or resting track yields the
// fallback, so a caller passes the node's current resting colour and gets it back once the
// animation ends.
color::Color MotionState::color(NodeId node, PropId prop, std::uint8_t value_class,
                                const color::Color& fallback) const {
  (void)value_class;
  const auto& store = scene.store();
  const auto track = store.find(node, prop);
  if (!track || store.running_position(*track) == quarl_motion::store::kNone) return fallback;
  return store.get<color::Color>(node, prop).value_or(fallback);
}

// Maps a property id to the name the track read-out shows. The scene names start at id 0 and the
// paint names at id 64, and an id outside both tables reads as "custom". Several ids share one
// name, such as the "shadow-color" entries, so a name cannot be turned back into an id.
std::string_view property_name(PropId prop) {
  static constexpr std::string_view kScene[] = {"opacity",  "frame",  "offset",   "scale",
                                                "rotation", "blur",   "radius",   "fill",
                                                "mask",     "scroll", "presence", "travel"};
  static constexpr std::string_view kPaint[] = {
      "fill-color",     "border-color",  "text-color",
      "hover-color",    "press-color",   "shadow-color",
      "shadow-color",   "shadow-color",  "shadow-color",
      "hover",          "press",         "gradient-color",
      "gradient-color", "outline-color", "border-bottom-color",
      "press-scale",    "radial-color",  "radial-color",
      "radial-color",   "radial-color",  "radial-color",
      "radial-color",   "radial-color",  "radial-color",
      "icon-turn",      "scale",         "shadow",
      "shadow",         "shadow",        "shadow",
      "group-rest",     "trim"};
  // The tables are indexed by position, so an entry added or moved shifts the names after it. Id 3
  // gives "scale"; id 94 gives kPaint[30], "group-rest", the same id that land_finished uses for
  // its resting track.
  if (prop.value < std::size(kScene)) return kScene[prop.value];
  if (prop.value >= 64 && prop.value - 64u < std::size(kPaint)) return kPaint[prop.value - 64];
  return "custom";
}

// Lists the tracks the store marks as changed, with one row for each distinct element, property
// and running state. Ids that are no longer valid are passed over, and a node that has left the
// layout is shown by its number instead of its path.
std::vector<Touched> touched_tracks(const MotionState& motion, const LayoutState& layout) {
  const auto& store = motion.scene.store();
  std::vector<Touched> out;
  for (const auto id : store.changed()) {
    if (!store.valid(id)) continue;
    const auto& meta = store.meta(id.index);
    const auto i = layout.index_of(meta.node);
    out.push_back({i ? layout.nodes[*i].path : "node:" + std::to_string(meta.node.value),
                   property_name(meta.prop),
                   store.running_position(id.index) != quarl_motion::store::kNone});
  }
  const auto fields = [](const Touched& t) { return std::tie(t.element, t.property, t.running); };
  // std::unique only removes neighbours, so the rows are sorted on the same three fields first.
  // Two shadow-color tracks of one node, both running, become one row; if one runs and the other
  // rests, both rows stay.
  std::stable_sort(out.begin(), out.end(),
                   [&](const Touched& a, const Touched& b) { return fields(a) < fields(b); });
  out.erase(std::unique(out.begin(), out.end(),
                        [&](const Touched& a, const Touched& b) { return fields(a) == fields(b); }),
            out.end());
  return out;
}

// Moves the motion clock, growths and scrolls on by dt without taking a scene frame, so nothing is
// pruned, landed or reported here. Growth steps before scroll, as it does in the motion phase.
void catch_up(ScrollingState& scrolling, MotionState& motion, LayoutState& layout, float dt) {
  // Written as a negated test so that a NaN dt is turned away along with zero and negative ones; a
  // NaN added to motion_clock would stay there for good.
  if (!(dt > 0)) return;
  const float scaled = dt * motion.time_scale;
  motion.motion_clock += scaled;
  motion.scene.set_time(motion.motion_clock);
  tracks::step_growth(layout, motion, scrolling, scaled);
  tracks::step_scroll(layout, motion, scrolling, scaled);
}

namespace {

namespace sp = quarl_motion::scene;

}  // namespace

// Tells whether the drawn box of node i may still change. report_drawn_layouts holds its report
// back while this is true.
bool node_still_moving(const ScrollingState& scrolling, const MotionState& motion,
                       const LayoutState& layout, std::uint32_t i) {
  const auto& store = motion.scene.store();
  static constexpr PropId kMoving[] = {sp::kFrame, sp::kOffset, sp::kScale, sp::kPresence,
                                       sp::kTravel};
  // An ancestor's frame, offset, scale, presence or travel carries the nodes inside it along, so
  // the walk goes from the node up to its root. Growth and scrolling are looked up below for the
  // node itself only.
  for (std::optional<std::uint32_t> at = i; at; at = layout.nodes[*at].parent) {
    for (const PropId prop : kMoving) {
      if (store.is_animating(layout.nodes[*at].id, prop)) return true;
    }
  }
  const std::uint64_t id = layout.nodes[i].id.value;
  if (const auto g = motion.growths.find(id); g != motion.growths.end() && !g->second.settled())
    return true;
  if (const auto st = scrolling.scrolls.find(id); st != scrolling.scrolls.end()) {
    const types::ScrollState& s = st->second;
    if (s.moving || s.glide_x || s.glide_y) return true;
  }
  return false;
}

namespace {

// Drops the nodes the scene no longer holds from the node list and the per-node records.
void compact_to_scene(WindowState& w, std::vector<std::optional<std::size_t>>& remap) {
  // Fills remap with the new place of each old index, or none for a dropped node. With nodes A, B,
  // C and B gone, it ends as 0, none, 1. The caller must pass remap with one empty entry per node.
  const std::size_t n = w.layout.nodes.size();
  std::vector<types::Node> kept;
  std::vector<NodeMotion> kept_motion;
  std::vector<PaintRecord> kept_drawn;
  std::vector<Rect> kept_boxes;
  std::vector<std::uint8_t> kept_painted;
  kept.reserve(n);
  // The three paint lists are carried over only when each has one entry per node. If a length
  // differs, their entries cannot be matched to nodes by index, and the lists are left as they
  // are.
  const bool drawn_per_node =
      w.paint.drawn.size() == n && w.paint.drawn_boxes.size() == n && w.paint.painted.size() == n;
  for (std::size_t i = 0; i < n; ++i) {
    types::Node& node = w.layout.nodes[i];
    if (w.motion.scene.contains(node.id)) {
      // The size is read before the node is pushed below, so it is the index the node is about to
      // get. The per-node motion and paint entries are pushed in the same pass to keep their order
      // equal to the node list.
      remap[i] = kept.size();
      if (i < w.motion.per_node.size()) kept_motion.push_back(std::move(w.motion.per_node[i]));
      if (drawn_per_node) {
        kept_drawn.push_back(w.paint.drawn[i]);
        kept_boxes.push_back(w.paint.drawn_boxes[i]);
        kept_painted.push_back(w.paint.painted[i]);
      }
      kept.push_back(std::move(node));
      continue;
    }
    // The node is dropped, so the records kept under its id or path go too. This has to happen
    // before the node list is replaced, since the id and the path are read from the old node.
    const std::uint64_t id = node.id.value;
    if (w.input.hovered && w.input.hovered->key == node.path) w.input.hovered.reset();
    hover_pruned(w.input, w.requests, node);
    w.motion.reveal_states.erase(id);
    w.scrolling.scrolls.erase(id);
    w.motion.loops.erase(id);
    w.paint.records.erase(id);
    w.layout.text_records.erase(id);
    if (!w.paint.layer_caches.empty()) w.paint.layer_caches.erase(id);
    if (w.layout.text) w.layout.text->glyph_atlas().cache_signatures.erase(id);
  }
  // Parents are still old indices here and are translated only once remap is complete. A kept node
  // whose parent was dropped becomes a root.
  for (types::Node& node : kept) {
    if (node.parent)
      node.parent =
          remap[*node.parent] ? std::optional<std::uint32_t>(*remap[*node.parent]) : std::nullopt;
  }
  w.layout.nodes = std::move(kept);
  w.motion.per_node = std::move(kept_motion);
  if (drawn_per_node) {
    w.paint.drawn = std::move(kept_drawn);
    w.paint.drawn_boxes = std::move(kept_boxes);
    w.paint.painted = std::move(kept_painted);
  }
}

}  // namespace

// Brings everything that refers to nodes by index back in line after the scene has removed nodes.
// The motion phase calls it before the steps that look nodes up by index, because a stale index
// would point at a different node.
void prune_finished_exits(WindowState& w) {
  const std::size_t n = w.layout.nodes.size();
  std::vector<std::optional<std::size_t>> remap(n);
  // Most removals are of nodes a commit has already left out (rows scrolled out of a window):
  // the list then stands as it is, and only the rest of the pruning runs.
  bool indexed = false;
  if (std::ranges::all_of(w.layout.nodes, [&](const types::Node& node) {
        return w.motion.scene.contains(node.id);
      })) {
    // No node moves, so remap is the identity; the memo below still needs it filled.
    for (std::size_t i = 0; i < n; ++i) remap[i] = i;
    // An index of exactly these nodes at their places is the one made below.
    indexed = w.layout.index_of_id.size() == n;
    for (std::uint32_t i = 0; i < n && indexed; ++i) {
      const auto at = w.layout.index_of_id.find(w.layout.nodes[i].id.value);
      indexed = at != w.layout.index_of_id.end() && at->second == i;
    }
  } else {
    compact_to_scene(w, remap);
  }
  // These hold data tied to the former node list and are emptied even when no node moved. The
  // exiting cache is filled again at the end of the motion phase.
  w.layout.prev_nodes.clear();
  w.layout.exiting_cache = {};
  w.layout.key_index = {};
  if (!indexed) {
    w.layout.index_of_id.clear();
    for (std::uint32_t i = 0; i < w.layout.nodes.size(); ++i)
      w.layout.index_of_id.emplace(w.layout.nodes[i].id.value, i);
  }
  w.motion.per_node.resize(w.layout.nodes.size());
  // Text entries are keyed by node id and hold a node index. Entries whose id has left are erased,
  // and the rest take the new index, so this must run after index_of_id is up to date.
  for (auto it = w.layout.text_index.begin(); it != w.layout.text_index.end();) {
    const auto at = w.layout.index_of_id.find(it->first);
    if (at == w.layout.index_of_id.end()) {
      it = w.layout.text_index.erase(it);
    } else {
      it->second = at->second;
      ++it;
    }
  }
  w.layout.memo.on_prune(remap);
  prune_exited(w.scrolling, w.layout, w.paint);
  focus_order::refresh_modal_index(w.input, w.layout, w.motion);
  w.paint.own_layers = std::ranges::any_of(w.layout.nodes, [](const types::Node& node) {
    return node.has(types::node_flag::kOwnLayer);
  });
  if (!w.paint.layer_order.empty() || !w.paint.travelling.empty() || w.paint.own_layers)
    motion_order::update_layer_paint_order(w.paint, w.layout, w.scrolling);
  if (!w.motion.live_subscriptions.empty()) {
    // Renewing never asks for a latch the frame did not already want.
    const bool pending = w.motion.live_pending;
    live_latch::subscribe_live(w.motion, w.layout);
    // The flag stays set only if it was set before and is still set after renewing, so renewing
    // can clear a pending latch but not raise one.
    w.motion.live_pending = pending && w.motion.live_pending;
  }
}

// Ends group fades that have finished: the node loses its fade flag and its resting track is given
// back to the store.
void land_finished(MotionState& motion, LayoutState& layout,
                   std::span<const quarl_motion::store::MotionEvent> events) {
  constexpr PropId kGroupRest{94};
  auto& store = motion.scene.store();
  // The landed nodes are collected in full before the loop frees tracks, so the lookup does not
  // read a store that is changing under it.
  const std::vector<std::uint32_t> landed = props::landed_group_fades(
      events, layout.nodes, [&](NodeId id) { return layout.index_of(id); }, store);
  for (const std::uint32_t i : landed) {
    const NodeId id = layout.nodes[i].id;
    layout.nodes[i].motion_flags &= static_cast<std::uint8_t>(~types::node_flag::kGroupFade);
    if (const auto track = store.find(id, kGroupRest)) {
      // The track is unlinked from its node before it is freed, so the node never refers to a
      // freed track.
      store.unlink_node(id, *track);
      store.free_track(*track);
    }
  }
}

// Scrolls so that each kept node returns to its noted distance below the top of its scroller, then
// lets the reveals adjust theirs. It works from the boxes of the last build and returns how many
// moves it made; keep() builds again while that is above zero.
int follow_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                 PaintState& paint) {
  int moved = 0;
  for (const sticky::Keep& keep : scrolling.keeps) {
    const auto hold = routing::node(layout, motion, keep.node_key);
    if (!hold) continue;
    const auto scroller = vertical_scroller(motion, layout, *hold);
    if (!scroller || layout.nodes[*scroller].key != keep.scroller_key) continue;
    // The larger of the two indices is checked against the shorter of the two lists, which covers
    // the four reads below with one test.
    if (std::max(*hold, *scroller) >= std::min(paint.drawn_boxes.size(), paint.drawn.size()))
      continue;
    // The drawn scale is a divisor below, so a scroller shrunk to almost nothing is skipped.
    const float s = paint.drawn[*scroller].scale;
    if (s <= 1e-4f) continue;
    // Drawn distance is turned into scroll distance by the scale. With the node drawn at 130, the
    // scroller at 100, a noted offset of 20 and a scale of 2, d is (130 - 100 - 20) / 2 = 5, and
    // scrolling on by 5 raises the node 10 drawn units. A positive d means the node sits too low.
    const double d =
        (paint.drawn_boxes[*hold].y - paint.drawn_boxes[*scroller].y - keep.screen_offset) / s;
    // Differences under 1/64 count as in place; without this, rounding could cause another build
    // for no visible gain.
    if (std::abs(d) < 1.0 / 64) continue;
    const auto st = scrolling.scrolls.find(layout.nodes[*scroller].id.value);
    if (st == scrolling.scrolls.end()) continue;
    types::ScrollState& scroll = st->second;
    const double to = std::clamp(scroll.offset_y + d, 0.0, std::max(0.0, scroll.max_y));
    // The clamp may leave the offset where it was, when the scroller is already at its limit. That
    // is not counted as a move, or keep() would build again to no effect.
    if (std::abs(to - scroll.offset_y) < 1e-5) continue;
    scroll.offset_y = to;
    // Leftover velocity or a running glide would carry the scroller off the position just set.
    scroll.velocity_y = 0;
    scroll.glide_y.reset();
    scroll.glide_target_y.reset();
    // A stick-to-bottom scroller sticks again only if the correction did not go upward and ended
    // within half a unit of the end.
    scroll.stuck = d >= 0 && motion.per_node[*scroller].scroll == ScrollKind::kStickToBottom &&
                   to >= scroll.max_y - 0.5;
    scroll.wheel_moved = true;
    ++moved;
  }
  for (const sticky::Reveal& reveal : scrolling.reveals)
    moved += follow_reveal(scrolling, motion, layout, paint, reveal) ? 1 : 0;
  return moved;
}

// Scrolls a named scroller so that its target, a node or a highlight inside one, comes into view.
// Returns true only when the offset was changed directly, which calls for another build; steering
// a running glide returns false, as the scroll step will carry that out.
bool follow_reveal(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                   PaintState& paint, const sticky::Reveal& reveal) {
  // The drawn boxes and records are indexed below without a bounds check, so nothing may be read
  // from them before this test.
  if (!drawn_current(layout, paint)) return false;
  std::optional<std::uint32_t> target;
  // The first node in list order that has the key, lies in the scope and is not on its way out
  // wins; the loop stops as soon as target is set. A highlight is looked up only when no node
  // matches.
  for (std::uint32_t i = 0; i < layout.nodes.size() && !target; ++i) {
    if (layout.nodes[i].named(reveal.key) && types::in_scope(layout.nodes[i].path, reveal.scope) &&
        !subtree_exiting(motion, layout, i))
      target = i;
  }
  quarl_motion::value::Rect box;
  if (target) {
    box = paint.drawn_boxes[*target];
  } else if (const auto h = highlight_target_with(layout, layout.nodes, reveal.scope, reveal.key);
             h && !subtree_exiting(motion, layout, h->first)) {
    // The highlight's laid-out box, carried to where its node was drawn.
    target = h->first;
    const quarl_motion::value::Rect& laid = layout.nodes[*target].rect;
    const quarl_motion::value::Rect& shown = paint.drawn_boxes[*target];
    const float k = paint.drawn[*target].scale;
    // The highlight's distance from its node is scaled by the node's drawn scale. With the node
    // laid out at y 40 but drawn at 100, a highlight laid out at 60 and a scale of 0.5, y becomes
    // 100 + 20 * 0.5 = 110.
    box = {shown.x + (h->second.x - laid.x) * k, shown.y + (h->second.y - laid.y) * k,
           h->second.w * k, std::max(h->second.h, 0.0f) * k};
  }
  if (!target) return false;
  const std::optional<std::uint32_t> scroller = vertical_scroller(motion, layout, *target);
  if (!scroller || layout.nodes[*scroller].key != reveal.scroller_key) return false;
  const float s = paint.drawn[*scroller].scale;
  if (s <= 1e-4f) return false;
  const std::optional<float> cover =
      stuck_cover(scrolling, motion, layout, paint, reveal.scroller_key, reveal.key);
  if (!cover) return false;
  const auto st = scrolling.scrolls.find(layout.nodes[*scroller].id.value);
  if (st == scrolling.scrolls.end()) return false;
  types::ScrollState& scroll = st->second;
  const quarl_motion::value::Rect& band = paint.drawn_boxes[*scroller];
  const double o = scroll.offset_y;
  // All of this is in scroll units, and top is the offset that puts the target just below the
  // cover. At scale 1, with offset 200, the scroller at 0, the box at 50 and a cover of 30, top is
  // 50 - 30 + 200 = 220. The cover is also part of need, since that much of the view cannot show
  // the target. spare is half the room left over, and zero when the target does not fit.
  const double top = (box.y - band.y) / s - *cover / s + o, shown = band.h / s;
  const double need = box.h / s + *cover / s;
  const double spare = std::max((shown - need) / 2, 0.0);
  double goal = o;
  if (reveal.center) {
    // Half the spare room goes above the target. With top 220, a view of 300 and a need of 70,
    // spare is 115 and the goal 105, which leaves equal room between the cover and the target and
    // below it.
    goal = std::max(top - spare, 0.0);
  } else {
    const double m =
        layout.nodes[*scroller].cold.is_none()
            ? 0.0
            : static_cast<double>(layout.nodes[*scroller].cold->scroll_edges.reveal_margin);
    // The margin is cut to the spare room so that the target and both its margins still fit in the
    // view.
    const double margin = std::min(m, spare);
    const double lo = top - margin, hi = top + need + margin;
    // The view already lies wholly within the wanted span, as with a target taller than the view,
    // so it stays.
    if (o >= lo && o + shown <= hi) {
      goal = o;
    } else if (o <= lo) {
      // The view starts at or above the span. If it also ends before the span does, it moves down
      // just far enough to show the end: with lo 500, hi 600, offset 200 and a view of 300, the
      // goal is 300. If the end is already shown, nothing moves.
      goal = o + shown < hi ? hi - shown : o;
    } else {
      // The view starts past the beginning of the span, so it goes back to it: from offset 550
      // with lo at 500, the goal is 500.
      goal = lo;
    }
  }
  goal = std::clamp(goal, 0.0, std::max(scroll.max_y, 0.0));
  const bool growing = stack_growing(motion, layout, *scroller);
  // A glide under way is given the new goal instead of being cut short by a jump, so the movement
  // stays continuous while the layout changes.
  if (scroll.glide_y) {
    if (scroll.glide_target_y && std::abs(*scroll.glide_target_y - goal) < 1.0 / 64) return false;
    scroll.glide_target_y = goal;
    // Limited as a scroll request's glide is: no faster toward the goal than its spring settles.
    const float duration = scroll.glide_spring ? scroll.glide_spring->duration : 0.32f;
    const double toward = goal - o;
    // For a goal 100 away and a duration of 0.32, the cap is 100 * 2 * pi / 0.32, about 1963 units
    // a second. The product test below limits only speed that heads toward the goal; speed away
    // from it is left to the spring.
    const double cap = std::abs(toward) * 2 * std::numbers::pi / std::max(duration, 1e-6f);
    if (*scroll.glide_y * toward > 0 && std::abs(*scroll.glide_y) > cap)
      scroll.glide_y = static_cast<float>(toward > 0 ? cap : -cap);
    return false;
  }
  if (std::abs(goal - o) < 1.0 / 64) {
    // Even when no scroll is needed, a scroller whose stack is growing must not count as stuck;
    // the direct move below keeps the same rule.
    if (growing) scroll.stuck = false;
    return false;
  }
  scroll.offset_y = goal;
  scroll.velocity_y = 0;
  scroll.glide_y.reset();
  scroll.glide_target_y.reset();
  scroll.stuck = !growing && motion.per_node[*scroller].scroll == ScrollKind::kStickToBottom &&
                 goal >= scroll.max_y - 0.5;
  scroll.wheel_moved = true;
  return true;
}

// Tells whether a node in the scroller with this key, the scroller included, still animates its
// frame or travel or has an unsettled growth. Keeps and reveals live on while it does.
bool scroller_settling(const MotionState& motion, const LayoutState& layout, std::string_view key) {
  const auto& store = motion.scene.store();
  std::optional<std::string_view> within;  // the key path of the scroller being walked
  for (const types::Node& node : layout.nodes) {
    if (node.key == key) {
      within = node.path;
    } else if (!within || !(node.path.size() > within->size() && node.path.starts_with(*within) &&
                            node.path[within->size()] == '/')) {
      within.reset();
      continue;
    }
    if (store.is_animating(node.id, sp::kFrame) || store.is_animating(node.id, sp::kTravel))
      return true;
    if (const auto g = motion.growths.find(node.id.value);
        g != motion.growths.end() && !g->second.settled())
      return true;
  }
  return false;
}

// Drops the keeps and reveals that have served their purpose. keep() calls it after its last
// build, so the boxes compared here are the ones that will be shown.
void finish_keeps(ScrollingState& scrolling, MotionState& motion, LayoutState& layout,
                  PaintState& paint) {
  std::erase_if(scrolling.keeps, [&](const sticky::Keep& keep) {
    if (!scroller_settling(motion, layout, keep.scroller_key)) return true;
    const auto hold = routing::node(layout, motion, keep.node_key);
    // A keep outlives a node that cannot be found at the moment, as long as its scroller is still
    // settling.
    if (!hold) return false;
    const auto scroller =
        layout.nodes[*hold].parent ? vertical_scroller(motion, layout, *hold) : std::nullopt;
    if (!scroller) return true;
    const auto st = scrolling.scrolls.find(layout.nodes[*scroller].id.value);
    if (st == scrolling.scrolls.end() || !st->second.stuck) return false;
    if (std::max(*hold, *scroller) >= paint.drawn_boxes.size()) return false;
    // Raising the node takes more scrolling down, which a scroller stuck at its end cannot give,
    // so the keep is let go. With a noted offset of 20, a node drawn at 25 ends it and one at 20.4
    // does not.
    return paint.drawn_boxes[*hold].y - paint.drawn_boxes[*scroller].y > keep.screen_offset + 0.5;
  });
  // A reveal lasts while its scroller glides, or settles with the target still inside it.
  std::erase_if(scrolling.reveals, [&](const sticky::Reveal& reveal) {
    if (const std::optional<std::uint32_t> scroller =
            scroller_named(motion, layout, reveal.scroller_key)) {
      const auto st = scrolling.scrolls.find(layout.nodes[*scroller].id.value);
      if (st != scrolling.scrolls.end() && st->second.glide_y) return false;
    }
    return !(scroller_settling(motion, layout, reveal.scroller_key) &&
             reveal_mounted(motion, layout, reveal));
  });
}

}  // namespace quarl::runtime

namespace quarl::runtime::pipeline {

namespace {

constexpr float kUnseenOpacity = 1.0f / 512;

// The bits of `AnimSource` the motion step sets.
enum Source : std::uint8_t {
  // Each value is a bit position, so the order must match what readers of AnimSource expect. kLive
  // is bit 8, worth 256, which is why the setters work on 16 bits.
  kTracks,
  kGrowth,
  kScroll,
  kReveal,
  kLoop,
  kScaleSettle,
  kVideo,
  kTextFlight,
  kLive
};

// Passing false leaves the bit as it was, so several calls for one source add up like an or. Code
// that needs the bit off must call clear_source.
void set_source(types::AnimSource& sources, Source bit, bool on = true) {
  if (on) sources.bits |= static_cast<std::uint16_t>(1u << bit);
}

void clear_source(types::AnimSource& sources, Source bit) {
  sources.bits &= static_cast<std::uint16_t>(~(1u << bit));
}

// Removes the queued actions of kind `K` for `key`.
template <class K>
void drop_queued(action::ActionQueue& queue, const std::string& key) {
  // Reports are queued after this has removed older ones for the same path, so only the newest is
  // delivered.
  queue.retain([&](const action::Queued& q) {
    const K* k = std::get_if<K>(&q.action);
    return k == nullptr || k->key != key;
  });
}

const el::handler_set::Reports* reports_of(const types::Node& n) {
  return n.handlers.is_some() ? n.handlers->reports.get() : nullptr;
}

// The node names the motion trace shows.
void name_traced_nodes(WindowState& rt) {
  if (rt.motion.scene.trace() == nullptr) return;
  for (const types::Node& n : rt.layout.nodes) {
    const auto& cold = *n.cold;
    rt.motion.scene.trace_name(
        n.id, cold.static_name ? std::optional<std::string>(*cold.static_name) : std::nullopt);
    if (cold.inherited_names) {
      rt.motion.scene.trace_namespace(
          n.id, std::pair<std::string, std::string>(cold.inherited_names->first,
                                                    cold.inherited_names->second));
    } else {
      rt.motion.scene.trace_namespace(n.id, std::nullopt);
    }
  }
}

// Each loop's offset at its node's time; whether any loop runs.
bool step_loops(WindowState& rt) {
  bool running = false;
  for (const auto& [id, track] : rt.motion.loops) {
    // The time comes from the node, so a loop follows its node's own clock rather than the
    // window's.
    const auto offset =
        track.offset(rt.motion.loops_held, rt.motion.scene.store().node_time(NodeId{id}));
    const auto i = rt.layout.index_of(NodeId{id});
    if (!offset || !i) continue;
    running = true;
    const quarl_motion::value::Vec2 v{offset->x * rt.layout.nodes[*i].zoom.first,
                                      offset->y * rt.layout.nodes[*i].zoom.second};
    // The offset is scaled by the node's zoom and written only when it differs, so a held loop
    // does not touch the scene each frame.
    if (rt.motion.scene.get<quarl_motion::value::Vec2>(NodeId{id}, sp::kOffset) != v)
      rt.motion.scene.set(NodeId{id}, sp::kOffset, 0, v);
  }
  return running;
}

// Exits nobody can see (faded out or drawing nothing) end at once.
void end_unseen_exits(WindowState& rt) {
  // Judges by the paint records of the last build, as this frame's build comes later.
  if (!rt.motion.unseen_presence || rt.layout.nodes.empty()) return;
  std::optional<std::vector<bool>> nothing;
  for (std::uint32_t i = 0; i < rt.layout.nodes.size(); ++i) {
    const bool faded = i < rt.paint.drawn.size() && rt.paint.drawn[i].opacity < kUnseenOpacity;
    const bool blank = i >= rt.paint.painted.size() || !rt.paint.painted[i];
    if (!faded && !blank) continue;
    const NodeId id = rt.layout.nodes[i].id;
    const auto phase = rt.motion.scene.phase(id);
    if (!phase || !phase->is_exiting()) continue;
    // A travelling node is left to finish its travel, even when it is faded or blank.
    if (std::ranges::any_of(rt.paint.travelling, [&](const auto& t) { return t.first == id; }))
      continue;
    // This covers the whole tree, so it is worked out at most once a frame, and only when an
    // exiting node looks unseen. It has the final say on whether the node is unmounted.
    if (!nothing) nothing = motion_order::drew_nothing(rt.layout, rt.motion, rt.paint);
    if (i < nothing->size() && (*nothing)[i]) rt.motion.scene.unmount(id);
  }
}

// Entries whose travel ended leave the travelling list, and their flights with them.
void end_travels(WindowState& rt) {
  const std::size_t travelling_before = rt.paint.travelling.size();
  std::erase_if(rt.paint.travelling, [&](const auto& t) {
    const auto phase = rt.motion.scene.phase(t.first);
    // An entry stays while it has a travel track or is still exiting, so a node that leaves keeps
    // its place in the list after its travel track is gone.
    return !rt.motion.scene.store().find(t.first, sp::kTravel) && !(phase && phase->is_exiting());
  });
  // Entries are only erased above, so a changed size means that a travel ended; otherwise the
  // flights and the paint order still hold.
  if (rt.paint.travelling.size() != travelling_before) {
    std::erase_if(rt.motion.in_air, [&](const flights::InAir& f) {
      return std::ranges::none_of(rt.paint.travelling,
                                  [&](const auto& t) { return t.first == f.first; });
    });
    rt.motion.launches.keep(rt.motion.in_air);
    motion_order::update_layer_paint_order(rt.paint, rt.layout, rt.scrolling);
  }
  flights::drop_departed_flights(rt.motion, rt.layout);
}

// Whether each node is inside an exiting subtree, for this frame's reports.
void fill_exiting_cache(WindowState& rt) {
  rt.layout.exiting_cache.generation = rt.layout.node_generation;
  rt.layout.exiting_cache.bytes.assign(rt.layout.nodes.size(), 0);
  const std::vector<std::uint32_t>& slot_hints =
      rt.layout.apply_scratch.slots;  // checked before they are taken
  for (std::uint32_t i = 0; i < rt.layout.nodes.size(); ++i) {
    const auto& parent = rt.layout.nodes[i].parent;
    const std::optional<std::uint32_t> slot = apply_scratch::hinted_slot(
        rt.motion.scene, i < slot_hints.size() ? slot_hints[i] : 0xFFFFFFFF, rt.layout.nodes[i].id);
    const bool exiting = slot && rt.motion.scene.node(*slot).phase.is_exiting();
    // One pass is enough because a parent comes before its children, so its byte is already final.
    // If node 0 exits, its child 1 and grandchild 2 are marked as well; a parent index that is not
    // smaller is ignored.
    rt.layout.exiting_cache.bytes[i] =
        (parent && *parent < i && rt.layout.exiting_cache.bytes[*parent]) || exiting;
  }
}

bool exiting_at(const WindowState& rt, std::uint32_t i) {
  return i < rt.layout.exiting_cache.bytes.size() && rt.layout.exiting_cache.bytes[i];
}

const Rect* drawn_at(const WindowState& rt, std::uint32_t i) {
  // The pointer leads into drawn_boxes and must not be held across a build, which may replace the
  // list.
  return i < rt.paint.drawn_boxes.size() ? &rt.paint.drawn_boxes[i] : nullptr;
}

// Drawn boxes published to the threads that watch them.
void publish_live_rects(WindowState& rt) {
  for (std::uint32_t i = 0; i < rt.layout.nodes.size(); ++i) {
    const auto& mirror = rt.layout.nodes[i].cold->drawn_box_mirror;
    if (!mirror || !drawn_at(rt, i)) continue;
    const auto& b = *drawn_at(rt, i);
    if (const auto encoded = live::encode(live::Lanes{b.x, b.y, b.w, b.h}))
      mirror->publish(*encoded);
  }
}

void report_scroll_edges(WindowState& rt) {
  for (std::uint32_t i = 0; i < rt.layout.nodes.size(); ++i) {
    const auto* r = reports_of(rt.layout.nodes[i]);
    if (r == nullptr || (!r->on_scroll_end && !r->on_scroll_remaining) || exiting_at(rt, i))
      continue;
    const auto st = rt.scrolling.scrolls.find(rt.layout.nodes[i].id.value);
    if (st == rt.scrolling.scrolls.end()) continue;
    types::ScrollState& s = st->second;
    const bool horizontal =
        i < rt.motion.per_node.size() && rt.motion.per_node[i].axes == ScrollAxes::kHorizontal;
    const double offset = horizontal ? s.offset_x : s.offset_y;
    const double max = horizontal ? s.max_x : s.max_y;
    if (r->on_scroll_end) {
      // Being within one unit of the end counts as the end, so a fractional offset still reports
      // it. The state is kept in the scroll record, and an action is queued only when it changes.
      const bool at_end = offset >= max - 1.0;
      if (s.at_end != at_end) {
        s.at_end = at_end;
        rt.requests.actions.push(action::kind::ScrollEnd{rt.layout.nodes[i].path, at_end});
      }
    }
    if (r->on_scroll_remaining) {
      const double threshold = std::max<double>(r->remaining_threshold,
                                                rt.layout.nodes[i].cold->scroll_edges.lengths[0]);
      // With a maximum of 1000 and a threshold of 200, offset 700 leaves 300 and is beyond it,
      // while 850 leaves 150 and is not.
      const bool beyond = max - offset > threshold;
      if (s.beyond != beyond) {
        s.beyond = beyond;
        rt.requests.actions.push(action::kind::ScrollRemaining{rt.layout.nodes[i].path, beyond});
      }
    }
  }
}

void report_drawn_layouts(WindowState& rt) {
  // The record is rebuilt each frame, so nodes that are gone, exiting or no longer listening drop
  // out of it by not being copied.
  std::unordered_map<std::uint64_t, std::pair<Rect, Rect>, quarl::FxHash> reported;
  for (std::uint32_t i = 0; i < rt.layout.nodes.size(); ++i) {
    const auto* r = reports_of(rt.layout.nodes[i]);
    if (r == nullptr || !r->on_drawn_layout_tx || exiting_at(rt, i) || !drawn_at(rt, i)) continue;
    const std::uint64_t id = rt.layout.nodes[i].id.value;
    const auto before = rt.paint.drawn_reported.find(id);
    if (node_still_moving(rt.scrolling, rt.motion, rt.layout, i)) {
      // While the node moves, its last reported boxes are carried along unchanged, so that once it
      // rests it is compared with what the listener last heard.
      if (before != rt.paint.drawn_reported.end()) reported.emplace(id, before->second);
      continue;
    }
    const Rect box = *drawn_at(rt, i);
    const Rect laid = rt.layout.nodes[i].rect;
    const bool moved = before == rt.paint.drawn_reported.end() ||
                       layout_read::moved(before->second.first, box) ||
                       layout_read::moved(before->second.second, laid);
    if (moved) {
      drop_queued<action::kind::DrawnLayout>(rt.requests.actions, rt.layout.nodes[i].path);
      rt.requests.actions.push(
          action::kind::DrawnLayout{rt.layout.nodes[i].path, *drawn_at(rt, i)});
      reported.emplace(id, std::pair{box, laid});
    } else {
      // The old pair is kept rather than the current boxes, so small changes that moved() ignores
      // add up until they count.
      reported.emplace(id, before->second);
    }
  }
  rt.paint.drawn_reported = std::move(reported);
}

void report_visibility(WindowState& rt) {
  std::unordered_map<std::uint64_t, bool, quarl::FxHash> reported;
  const double view_area = static_cast<double>(rt.layout.viewport[0]) * rt.layout.viewport[1];
  const auto [top, bottom] = rt.layout.visible_span();
  for (std::uint32_t i = 0; i < rt.layout.nodes.size(); ++i) {
    const auto* r = reports_of(rt.layout.nodes[i]);
    if (r == nullptr || !r->on_visible || exiting_at(rt, i) || !drawn_at(rt, i)) continue;
    const auto& b = *drawn_at(rt, i);
    const double w = std::max(
        0.0, std::min<double>(b.x + b.w, rt.layout.viewport[0]) - std::max<double>(b.x, 0));
    const double h =
        std::max(0.0, std::min<double>(b.y + b.h, bottom) - std::max<double>(b.y, top));
    // Half of the box must show, or half the view's area if that is less, so a box larger than the
    // window can still qualify. In an 800 by 600 view, a box 800 wide and 2000 high needs 240000
    // units of area, which is 300 of its height.
    const bool visible = w * h >= 0.5 * std::min(static_cast<double>(b.w) * b.h, view_area);
    const std::uint64_t id = rt.layout.nodes[i].id.value;
    reported.emplace(id, visible);
    const auto before = rt.paint.visible_reported.find(id);
    // A node with no earlier report is taken as not visible, so its first report is sent only if
    // it is visible; after that, only changes are sent.
    if (before == rt.paint.visible_reported.end() ? !visible : before->second == visible) continue;
    drop_queued<action::kind::Visible>(rt.requests.actions, rt.layout.nodes[i].path);
    rt.requests.actions.push(action::kind::Visible{rt.layout.nodes[i].path, visible});
  }
  rt.paint.visible_reported = std::move(reported);
}

// The clocks move by dt times the time scale; the scene takes the window's scale and motion
// setting.
// Word reveals end once their last word is due; whether one still reveals.
bool step_word_reveals(WindowState& rt) {
  bool revealing = false;
  for (auto& [id, reveal] : rt.motion.reveal_states) {
    if (reveal.words.empty()) continue;
    const double time = rt.motion.scene.store().node_time(NodeId{id});
    if (std::ranges::all_of(reveal.words, [&](const auto& w) { return w.second <= time; })) {
      reveal.words.clear();
    } else if (rt.motion.scene.store().node_time_scale(NodeId{id}) > 0) {
      // A node whose clock stands still does not ask for frames, as its words would not come due
      // however many were drawn.
      revealing = true;
    }
  }
  return revealing;
}

// A delayed start wakes the window in time.
void wake_for_delayed_start(WindowState& rt, std::optional<double> delayed_start) {
  if (!delayed_start || !rt.motion.wake_armed || !(rt.motion.time_scale > 0)) return;
  // The start is given in motion time and the deadline in window time, so the wait is divided by
  // the time scale. With now 10, the motion clock at 4, a start at 5 and a scale of 0.5, the
  // deadline is 10 + 1 / 0.5 = 12. The scale was checked above to be positive, and an earlier
  // deadline already set is kept.
  const double deadline =
      rt.motion.now + std::max(0.0, *delayed_start - rt.motion.motion_clock) / rt.motion.time_scale;
  if (!rt.motion.motion_deadline || rt.motion.motion_deadline->first > deadline)
    rt.motion.motion_deadline.emplace(deadline, *delayed_start);
}

}  // namespace

// Spends the time saved up for this frame: the scroll carry is added to scroll_dt and then zeroed,
// so it is not counted twice. It must run before scene.frame(), which works at the time set here.
void advance_clocks(WindowState& rt, double scaled) {
  rt.motion.pending_motion_dt = 0;
  rt.scrolling.scroll_dt = rt.scrolling.scroll_time_carry + static_cast<float>(scaled);
  rt.scrolling.scroll_time_carry = 0;
  rt.motion.last_motion_dt = scaled;
  rt.motion.motion_clock += scaled;
  rt.motion.scene.set_time(rt.motion.motion_clock);
  rt.motion.scene.set_pixel_scale(rt.layout.scale);
  rt.motion.scene.set_reduced_motion(rt.motion.reduced_motion);
}

// Runs the frame's motion in a fixed order: clocks, then loops and unseen exits, then the scene's
// own frame, and only then the steps that depend on its removals and events.
Moved motion(WindowState& rt, Latched&& latched) {
  const InPhase in(rt, FramePhase::kMotion);
  Moved m;
  m.latched = std::move(latched);
  const double scaled = m.latched.dt * rt.motion.time_scale;
  advance_clocks(rt, scaled);

  name_traced_nodes(rt);
  m.loops_running = step_loops(rt);
  end_unseen_exits(rt);

  const auto framed = rt.motion.scene.frame();
  if (framed.animating) {
    set_source(m.sources, kTracks);
    // When the tracks are merely waiting for a start time, they do not keep frames running; the
    // start is passed on and report() sets a wake-up for it.
    if (const auto until = rt.motion.scene.store().waiting_until()) {
      m.delayed_start = until;
      clear_source(m.sources, kTracks);
    }
  }

  // Comes before the steps below because they look nodes up by index, and the indices are only
  // right again after pruning.
  if (!framed.removed.empty()) prune_finished_exits(rt);
  land_finished(rt.motion, rt.layout, framed.events);
  end_travels(rt);

  set_source(m.sources, kGrowth,
             tracks::step_growth(rt.layout, rt.motion, rt.scrolling, static_cast<float>(scaled)));
  set_source(m.sources, kScroll,
             tracks::step_scroll(rt.layout, rt.motion, rt.scrolling, static_cast<float>(scaled)));
  // A second call for the same source: it can add the scroll bit but does not undo a true result
  // from step_scroll.
  set_source(m.sources, kScroll, scroll_watch::count_down_settles(rt.scrolling));
  set_source(m.sources, kReveal, step_word_reveals(rt));

  if (const scroll_watch::WatchersFed fed = scroll_watch::feed_scroll_watchers(
          rt.scrolling, rt.motion, rt.layout, m.latched.committed);
      fed.called) {
    set_source(m.sources, kLive, fed.live);
    // Watchers that were called may have started or changed tracks, so the earlier answer is
    // thrown out and replaced by the one taken after them.
    clear_source(m.sources, kTracks);
    set_source(m.sources, kTracks, fed.tracks);
    if (fed.delayed_start) m.delayed_start = fed.delayed_start;
  }

  // Filled last, after pruning has settled the indices; the report phase reads it through
  // exiting_at.
  fill_exiting_cache(rt);
  return m;
}

Painted paint(WindowState& rt, Moved&& moved) {
  Painted built;
  built.moved = std::move(moved);
  built.ongoing = build(rt);
  return keep(rt, std::move(built));
}

// Corrects scrolling after a build whose boxes show where the kept nodes really landed.
Painted keep(WindowState& rt, Painted&& built) {
  const InPhase in(rt, FramePhase::kPaint);
  rt.paint.painted_since_commit = true;
  fold_hold::end_takes_over(rt.scrolling, rt.motion, rt.layout);
  // Each correction needs a build to show its effect, and that may call for another. The limit of
  // three extra builds bounds the cost of a frame when the corrections do not settle.
  for (int extra = 0; extra < 3 && follow_keeps(rt.scrolling, rt.motion, rt.layout, rt.paint) > 0;
       ++extra)
    built.ongoing |= build(rt);
  finish_keeps(rt.scrolling, rt.motion, rt.layout, rt.paint);
  return std::move(built);
}

// Sends out what the finished frame shows, then decides whether another frame is needed.
Reported report(WindowState& rt, Painted&& painted) {
  const InPhase in(rt, FramePhase::kReport);
  Moved& m = painted.moved;
  publish_live_rects(rt);
  report_scroll_edges(rt);
  report_visible_rows(rt);
  layout_read::report_rects(rt.layout, rt.scrolling, rt.motion, rt.requests, false, false);
  layout_read::report_rects(rt.layout, rt.scrolling, rt.motion, rt.requests, false, true);
  report_drawn_layouts(rt);
  report_visibility(rt);

  if (rt.tooling.rewind_tape)
    rewind_step::record_rewind(rt.tooling, rt.motion, rt.layout, rt.paint);
  text_flights::draw_text_flights(rt.motion, rt.layout, rt.paint);
  wake_for_delayed_start(rt, m.delayed_start);
  rt.paint.images.end_frame();
  // Flights drawn above may have added instances, so the marks are filled up with zeros to one per
  // instance. An empty list is left empty.
  if (!rt.paint.layer_marks.empty() && rt.paint.layer_marks.size() < rt.paint.instances.size())
    rt.paint.layer_marks.resize(rt.paint.instances.size(), 0);

  set_source(m.sources, kLoop, m.loops_running && !rt.motion.loops_held);
  set_source(m.sources, kScaleSettle, rt.paint.scale_settle || rt.paint.glides.unsettled);
  // Read just above and then cleared, so one request keeps the window running for one more frame
  // unless the next build raises it again.
  rt.paint.scale_settle = false;
  set_source(m.sources, kTextFlight, !rt.motion.text_flights.empty());
  rt.motion.anim_sources = m.sources;
  // Ongoing paint work and flights in the air have no bit in the sources, so they are tested
  // separately; without them the window could stop in the middle of a flight.
  const bool running = m.sources.bits != 0 || painted.ongoing || !rt.motion.in_air.empty();
  return {std::move(m.latched), running};
}

}  // namespace quarl::runtime::pipeline

namespace quarl::runtime {

// Runs the three phases in one go for a caller that has no latch result, only the commit flag and
// dt. Returns whether another frame is wanted.
bool step_motion(WindowState& w, bool committed, double dt) {
  pipeline::Moved moved = pipeline::motion(w, {.committed = committed, .dt = dt});
  return pipeline::report(w, pipeline::paint(w, std::move(moved))).running;
}

}  // namespace quarl::runtime
