// Element introspection: reads of the node list, the last build's records and the scene.
#include "runtime/focus/elements.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "el/el.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "flight/select.h"
#include "flight/text_flight.h"
#include "growth/track.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/commit/apply/presence.h"
#include "runtime/focus/focus.h"
#include "runtime/links/boxes.h"
#include "runtime/links/link_fx.h"
#include "runtime/links/links.h"
#include "runtime/links/origin.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/landing_hold.h"
#include "runtime/motion/props.h"
#include "runtime/scroll/caret.h"
#include "runtime/selection/model.h"
#include "runtime/state/help.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/motion.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "video/video.h"

namespace quarl::runtime::elements {

namespace {

// The union of boxes held inside `bound`; none without boxes.
std::optional<quarl_motion::value::Rect> united_within(const layout_read::Boxes& boxes,
                                                       const quarl_motion::value::Rect& bound) {
  // Without boxes there is no first box to start the union from.
  if (boxes.empty()) return std::nullopt;
  float x0 = boxes[0].x, y0 = boxes[0].y, x1 = x0 + boxes[0].w, y1 = y0 + boxes[0].h;
  for (const layout_read::Box& b : boxes) {
    x0 = std::min(x0, b.x);
    y0 = std::min(y0, b.y);
    x1 = std::max(x1, b.x + b.w);
    y1 = std::max(y1, b.y + b.h);
  }
  // The bound is applied after the union. Boxes wholly outside it give a rect of zero size, not
  // none: a union from 10 to 20 in a bound from 30 to 50 has width max(20 - 30, 0) = 0.
  x0 = std::max(x0, bound.x);
  y0 = std::max(y0, bound.y);
  x1 = std::min(x1, bound.x + bound.w);
  y1 = std::min(y1, bound.y + bound.h);
  return Rect{x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

// Takes the last "/"-separated segment off `s`.
std::string_view pop_segment(std::string_view& s) {
  // From "a/b/#2" this returns "#2" and leaves "a/b". Without a slash it returns all of `s` and
  // leaves it empty, so the caller can't tell from `s` alone whether a segment remains.
  const std::size_t slash = s.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? s : s.substr(slash + 1);
  s = slash == std::string_view::npos ? std::string_view{} : s.substr(0, slash);
  return last;
}

bool automatic_index(std::string_view segment) {
  // The size test is needed because all_of is true for an empty range: "#12" passes, while a bare
  // "#" and "#a1" don't.
  return segment.size() > 1 && segment[0] == '#' &&
         std::all_of(segment.begin() + 1, segment.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Compares segments from the end and skips automatic indexes in the path only. "list/row" matches
// "app/list/#3/row", whereas a suffix that itself holds "#3" never matches, since such segments of
// the path are passed over.
bool keyed_suffix(std::string_view path, std::string_view suffix) {
  // Each flag: whether a segment remains before the one just taken.
  bool path_left = true;
  for (bool suffix_left = true; suffix_left;) {
    suffix_left = suffix.find('/') != std::string_view::npos;
    const std::string_view wanted = pop_segment(suffix);
    std::string_view segment;
    do {
      // The path ran out while the suffix still wants a segment.
      if (!path_left) return false;
      path_left = path.find('/') != std::string_view::npos;
      segment = pop_segment(path);
    } while (automatic_index(segment));
    if (segment != wanted) return false;
  }
  return true;
}

namespace {

// Where a node's text is laid out for link and mark boxes: its drawn box when it has an extent.
std::array<float, 2> text_origin(const types::Node& node, const PaintRecord* drawn) {
  if (drawn && (drawn->drawn.w > 0 || drawn->drawn.h > 0)) return {drawn->drawn.x, drawn->drawn.y};
  return {node.rect.x, node.rect.y};
}

std::array<float, 2> centre(const Rect& b) { return {b.x + b.w / 2, b.y + b.h / 2}; }

// Written as a negated comparison so that a NaN alpha also counts as see-through.
bool see_through(const color::Color& c) { return !(c.a > 0); }

}  // namespace

namespace {

// Keys for the scene's property tracks; they must equal the ids the tracks are stored under, or
// lookups find nothing.
constexpr quarl_motion::props::PropId kFillColour{64}, kTextColour{66}, kHoverAmount{73},
    kPressAmount{74};

// Any one of the three marks is enough. all() then leaves out both the content and the selected
// part of the text, though its colour is still reported.
bool secret(const types::Node& n) {
  return n.cold->a11y.secret || (n.text && (**n.text).concealed) ||
         (n.input && n.input->edit.secure);
}

// The node an anchor chain steps to: the first earlier node bearing its anchor's key path, else
// its parent.
std::optional<std::uint32_t> chain_step(const std::vector<types::Node>& nodes, std::uint32_t i) {
  // Only nodes before `i` are searched, so an anchor naming a later or absent node falls back to
  // the parent. This keeps chains free of loops and lets chain_sums read a result that is already
  // complete.
  if (const auto& anchor = nodes[i].cold->anchor) {
    for (std::uint32_t k = 0; k < i; ++k) {
      if (nodes[k].path == anchor->key) return k;
    }
  }
  return nodes[i].parent;
}

// A growth track that has not settled: more than 1/128 from its target, faster than 0.5 or
// holding more than 0.01 in reserve.
bool grows(const MotionState& motion, types::NodeId id) {
  const auto g = motion.growths.find(id.value);
  return g != motion.growths.end() && !g->second.settled();
}

// The first matching flight wins. The pointer refers into motion.text_flights and is good only
// while that list stays unchanged.
const flight::TextFlight* landing_flight(const MotionState& motion, const types::Node& node) {
  for (const auto& flight : motion.text_flights) {
    if (flight.lands(node.path, node.key)) return &flight;
  }
  return nullptr;
}

// The rect moved from the flight's source box onto where the flight is now.
Rect through_flight(const Rect& r, const flight::TextFlight& flight) {
  const Rect& from = flight.from();
  const Rect& now = flight.current();
  // With a source box of 100 by 20 at (0, 0) and the flight now 200 by 40 at (50, 10), both
  // factors are 2, and a 20 by 10 rect at (10, 5) becomes 40 by 20 at (70, 20). The 0.001 floor
  // prevents division by zero for a source without extent.
  const float sx = now.w / std::max(from.w, 0.001f), sy = now.h / std::max(from.h, 0.001f);
  return {now.x + (r.x - from.x) * sx, now.y + (r.y - from.y) * sy, std::max(r.w * sx, 0.0f),
          std::max(r.h * sy, 0.0f)};
}

// The offset a node's flights (its travel's lead) and launches still carry, in points.
std::array<float, 2> carried(const MotionState& motion, types::NodeId id) {
  std::array<float, 2> out{};
  // The lead is assigned and the launch added to it, so this order matters: the other way round
  // the lead would overwrite the launch.
  if (const auto lead = motion.scene.path_lead(id)) out = {lead->first.x, lead->first.y};
  if (const auto launch = motion.launches.carried(motion.scene, id)) {
    out[0] += launch->x;
    out[1] += launch->y;
  }
  return out;
}

// The reveal bits of a hover-tracking host: set when either curve of its pair is still.
std::uint8_t host_reveal(const types::Node& host) {
  // The pair in the paint's visual takes precedence over the node's own.
  const auto& pair = host.paint.visual.is_some() && host.paint.visual->hover_within
                         ? host.paint.visual->hover_within
                         : host.hover_within;
  if (!pair) return 0;
  constexpr auto kStill = quarl_motion::curve::Curve::Kind::kStill;
  return pair->first.curve.kind() == kStill || pair->second.curve.kind() == kStill ? 2 | 4 : 0;
}

// Bits 2 and 4 of every node in a group that its hover reveals instantly: the first node up from
// it with a rest and a hover opacity, the first hover-tracking ancestor above that, and that
// ancestor's curve pair with a curve of kind 3. Parents come before children, so each node's
// answers continue its parent's: one pass, however deep the tree.
std::vector<std::uint8_t> revealed_intents(const std::vector<types::Node>& nodes,
                                           const MotionState& motion) {
  const auto& store = motion.scene.store();
  const auto tracks_hover = [&](const types::Node& n) {
    return store.find(n.id, kHoverAmount) ||
           (n.paint.visual.is_some() && n.paint.visual->hover_within);
  };
  const std::size_t n = nodes.size();
  // fade[i] is the nearest node with a group fade, counting `i` itself; tracker_above[i] is the
  // nearest hover tracker strictly above `i`.
  std::vector<std::optional<std::uint32_t>> fade(n), tracker_above(n);
  std::vector<std::uint8_t> out(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const types::Node& node = nodes[i];
    const std::optional<std::uint32_t> up = node.parent;
    if (up) tracker_above[i] = tracks_hover(nodes[*up]) ? up : tracker_above[*up];
    fade[i] = node.paint.visual.is_some() && node.paint.visual->group_fade ? std::optional(i)
              : up                                                         ? fade[*up]
                                                                           : std::nullopt;
    // The tracker is looked up from the fading node, not from `i`. With host 0, fade 1, another
    // tracker 2 and leaf 3, the leaf has fade[3] = 1 and tracker_above[1] = 0, so node 0 decides
    // and node 2 is ignored.
    if (fade[i] && tracker_above[*fade[i]]) out[i] = host_reveal(nodes[*tracker_above[*fade[i]]]);
  }
  return out;
}

}  // namespace

std::uint8_t intent_bits(std::uint8_t kind) {
  static constexpr std::uint8_t kBits[] = {4, 1, 3, 0, 3};
  // Kinds 0 to 4 index the table; anything larger gives 0 instead of reading past its end.
  return kind < std::size(kBits) ? kBits[kind] : 0;
}

std::uint8_t intent(const types::Node& node) {
  if (node.cold->a11y.disabled) return 0;  // its handlers take nothing
  const el::handler_set::Handlers& h = *node.handlers;
  // Bits from several handlers are combined: hover with press gives 4 | 1 = 5, and hover with drag
  // gives 4 | 3 = 7. A secondary press alone leaves 0.
  std::uint8_t out = 0;
  if (h.on_hover || h.on_hover_change) out |= intent_bits(0);
  if (h.on_press) out |= intent_bits(1);
  if (h.on_drag || h.on_drag_start) out |= intent_bits(2);
  if (h.on_secondary_press) out |= intent_bits(3);
  if (h.on_double_press) out |= intent_bits(4);
  return out;
}

bool moving(const MotionState& motion, types::NodeId id) {
  const auto& store = motion.scene.store();
  using quarl_motion::props::PropId;
  // The frame, offset, scale and press-scale tracks, colours 4 and 89, and the paint pose's.
  static constexpr PropId kMoving[] = {{1},  {2},  {3},  {10}, {11}, {79}, {4},  {89}, {88},
                                       {69}, {70}, {71}, {72}, {90}, {91}, {92}, {93}};
  // Running tracks count even under reduced motion; that setting only stops loops from counting,
  // which is why it is tested after the tracks.
  if (store.any_animating(id, kMoving)) return true;
  if (motion.reduced_motion) return false;
  const auto loop = motion.loops.find(id.value);
  return loop != motion.loops.end() && loop->second.active(motion.motion_clock);
}

// Drops every segment that starts with "#", not just numbered ones: "list/#3/row" becomes
// "list/row". A path made only of such segments comes out empty.
std::string stable_path(std::string_view list_path) {
  std::string out;
  while (!list_path.empty()) {
    const std::size_t slash = list_path.find('/');
    const std::string_view segment = list_path.substr(0, slash);
    list_path = slash == std::string_view::npos ? std::string_view{} : list_path.substr(slash + 1);
    if (segment.starts_with('#')) continue;
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

namespace {

// What the summary of a node's anchor chain gathers, the node's own first.
struct ChainSum {
  // A growing node also counts as moving, so `growing` never holds without `moving`.
  bool moving = false;
  bool growing = false;
  std::uint8_t intent = 0;
  std::array<float, 2> carried{};
};

// Every node's chain summary; a chain steps to earlier nodes only, so each node's summary is
// its own part and the summary of the node it steps to.
std::vector<ChainSum> chain_sums(const WindowState& rt) {
  // Runs forward once and folds in the finished summary of the node that chain_step returns. `out`
  // has its full size from the start, so the references into it stay good.
  const LayoutState& layout = rt.layout;
  const PaintState& paint = rt.paint;
  const MotionState& motion = rt.motion;
  std::vector<ChainSum> out(layout.nodes.size());
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& up = layout.nodes[i];
    ChainSum& c = out[i];
    const bool growth = grows(motion, up.id);
    c.moving = growth || landing_flight(motion, up) || moving(motion, up.id);
    c.growing = growth;
    c.intent = intent(up);
    const PaintRecord* r = paint.paint_record(up.id);
    // The scene is asked only when there is no paint record; with neither, the scale is 1.
    const auto p = r ? std::nullopt : motion.scene.presented(up.id);
    const float scale = r ? r->scale : p ? p->scale[0] : 1.0f;
    const auto [dx, dy] = carried(motion, up.id);
    // Each node's offset is scaled by that node's own scale before the sums are added: 4 at scale
    // 0.5 on top of a chain carrying 10 gives 12. Adding 0.0f turns a negative zero into a plain
    // one.
    c.carried = {0.0f + dx * scale, 0.0f + dy * scale};
    if (const std::optional<std::uint32_t> next = chain_step(layout.nodes, i)) {
      const ChainSum& rest = out[*next];
      c.moving = c.moving || rest.moving;
      c.growing = c.growing || rest.growing;
      c.intent |= rest.intent;
      c.carried[0] += rest.carried[0];
      c.carried[1] += rest.carried[1];
    }
  }
  return out;
}

}  // namespace

namespace {

// What a node's scrolling ancestors do to it: the offset they apply and whether one moves.
struct ScrolledBy {
  std::array<float, 2> offset{};
  bool moving = false;
};

// Parents come first, so each entry starts from its parent's total and adds the parent's own
// scroll. An outer offset of 100 and an inner one of 30 give the inner scroller 100 and its
// children 130; a scroller's own offset is not in its own entry.
std::vector<ScrolledBy> scrolled_by(const WindowState& rt) {
  const std::vector<types::Node>& nodes = rt.layout.nodes;
  std::vector<ScrolledBy> out(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::optional<std::uint32_t> up = nodes[i].parent;
    if (!up || *up >= i) continue;
    out[i] = out[*up];
    const auto s = rt.scrolling.scrolls.find(nodes[*up].id.value);
    if (s == rt.scrolling.scrolls.end()) continue;
    out[i].offset[0] += static_cast<float>(s->second.offset_x);
    out[i].offset[1] += static_cast<float>(s->second.offset_y);
    out[i].moving = out[i].moving || s->second.in_motion();
  }
  return out;
}

}  // namespace

// Lists the nodes first, then the flight sources, then links, then marks. Later steps depend on
// that order, because links and marks look up the entry of their node by path.
std::vector<ElementInfo> all(const WindowState& rt) {
  const LayoutState& layout = rt.layout;
  const PaintState& paint = rt.paint;
  const MotionState& motion = rt.motion;
  const InputState& input = rt.input;
  const std::vector<std::array<std::uint32_t, 3>> selection =
      selectable::selection_ranges(selectable::parts_of(rt));
  std::vector<ElementInfo> out;
  out.reserve(layout.nodes.size());
  // These three tables are indexed by node, not by position in the result, and the two differ once
  // a node is skipped below.
  const std::vector<ChainSum> chains = chain_sums(rt);
  const std::vector<std::uint8_t> revealed = revealed_intents(layout.nodes, motion);
  const std::vector<ScrolledBy> scrolls = scrolled_by(rt);
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    const std::optional<quarl_motion::scene::Presented> shown = motion.scene.presented(node.id);
    // A node the scene doesn't present gets no entry, and therefore none for its links or marks
    // either.
    if (!shown) continue;
    const PaintRecord* drawn_record = paint.paint_record(node.id);
    ElementInfo info;
    info.parent = node.parent;
    info.path = node.path;
    info.key = node.key;
    info.role = std::string(node.role);
    info.label = node.cold->label;
    if (help::counts(node)) info.help = node.cold->help;
    info.trace_name = node.cold->static_name;
    info.trace_class_host = node.cold->inherited_names;
    // What was last painted takes precedence over the scene's current values; blur is always the
    // scene's, and `target` is the laid-out rect.
    info.rect = drawn_record ? drawn_record->drawn : shown->rect;
    info.opacity = drawn_record ? drawn_record->opacity : shown->opacity;
    info.scale = drawn_record ? drawn_record->scale : shown->scale[0];
    info.blur = shown->blur;
    info.target = node.rect;
    // Must come before the visible rect is worked out, which starts from the moved rect.
    if (const flight::TextFlight* lands = landing_flight(motion, node)) {
      info.rect = through_flight(info.rect, *lands);
      info.landing = true;
    }
    // The clip is kept in device pixels; a launched node's clips nothing.
    const quarl::Edges clip =
        drawn_record ? drawn_record->clip : quarl::Edges{-1e6f, -1e6f, 1e6f, 1e6f};
    // Divides the clip back to layout units; a scale of zero or less is replaced by 1 to keep the
    // division valid. At scale 2 a right clip of 800 becomes 400, so a rect at 380 with width 50
    // shows only 20.
    const float z = rt.layout.scale > 0 ? rt.layout.scale : 1;
    // The window clips everything it shows.
    const float x0 = std::max({info.rect.x, clip.left / z, 0.0f});
    const float y0 = std::max({info.rect.y, clip.top / z, 0.0f});
    const float x1 = std::min({info.rect.x + info.rect.w, clip.right / z, rt.layout.viewport[0]});
    const float y1 = std::min({info.rect.y + info.rect.h, clip.bottom / z, rt.layout.viewport[1]});
    // A rect wholly outside the clip or the window ends up with zero size, never a negative one.
    info.visible_rect = {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
    // Read again further down, where an exiting element is also reported as inert.
    info.exiting = subtree_exiting(rt.motion, rt.layout, i);
    info.item_selected = node.selected;
    const ChainSum& chain = chains[i];
    info.moving = chain.moving;
    info.growing = chain.growing;
    info.intent = chain.intent;
    info.carried_offset = chain.carried;
    // The chain's carried offset is taken out of the ancestors' scroll: a scroll of 120 with 20
    // carried is reported as 100.
    info.scroll = {scrolls[i].offset[0] - chain.carried[0],
                   scrolls[i].offset[1] - chain.carried[1]};
    info.scroll_moving = scrolls[i].moving;
    info.in_flight = chain.moving;
    info.exempt = node.quiet_mount != 0;
    // These bits are added to the chain's intent, so both lines have to follow the assignment
    // above or they would be lost.
    if (motion.landing_holds.holds(node.id)) info.intent |= 1 | 2;
    info.intent |= revealed[i];
    info.fill = motion.color(node.id, kFillColour, 5, node.paint.fill_color);
    const bool hidden_text = secret(node);
    if (node.text) {
      const auto& spec = **node.text;
      if (!hidden_text) info.text = std::string(spec.content.view());
      info.color = motion.color(node.id, kTextColour, 5, spec.color);
      if (!hidden_text) {
        // Each entry holds a node index and a start and end. If several ranges name this node, the
        // last one that yields a slice is kept.
        for (const auto& [at, start, end] : selection) {
          if (at != i || !selectable::selectable(rt.layout.nodes[i])) continue;
          if (const auto slice = spec.source_slice(start, end)) info.selected = std::string(*slice);
        }
      }
    } else if (node.role == "text" && node.cold->label) {
      info.text = node.cold->label;
    }
    if (node.input)
      info.caret_rect =
          frames::caret_rect(rt.layout, rt.scrolling, rt.input, layout.nodes, i, &rt.motion);
    // Hover and press are read only for a node with a scene slot, and a missing track reads as 0.
    if (motion.scene.slot(node.id)) {
      info.hover = motion.scene.get<float>(node.id, kHoverAmount).value_or(0.0f);
      info.press = motion.scene.get<float>(node.id, kPressAmount).value_or(0.0f);
    }
    // Either kind of focus display lets a highlight show, while focus_visible needs the ring
    // itself. The highlight's full hover is set after the hover track is read, which would
    // otherwise replace it.
    const bool focus_shown = input.focus_ring || input.hover_focus;
    info.focusable = (node.focus.get() != nullptr || node.input.get() != nullptr) &&
                     focus_order::reachable(rt.input, rt.layout, rt.motion, i);
    info.focused = input.focus && *input.focus == node.path;
    info.focus_visible = info.focused && input.focus_ring;
    // An element that draws its focus as its highlight shows it as a full hover.
    if (info.focused && focus_shown && node.focus && node.focus->highlight) info.hover = 1;
    // Nothing sets an element inert itself yet; a disabled element is shown as such, not covered.
    info.inert = (i < input.modal_blocked.size() && input.modal_blocked[i] != 0) || info.exiting;
    // Under reduced motion a loop is reported at phase 0; a node without a loop leaves the field
    // as it was.
    if (const auto loop = motion.loops.find(node.id.value); loop != motion.loops.end())
      info.loop_phase = motion.reduced_motion ? 0.0 : loop->second.phase(motion.motion_clock);
    out.push_back(std::move(info));
  }
  // A flight's source has no node to describe, so it gets an entry under a made-up path, with its
  // target equal to its current rect.
  for (const auto& flight : motion.text_flights) {
    ElementInfo info;
    info.path = types::KeyPath("flight-source/" + flight.from_key());
    info.role = "text";
    info.in_flight = true;
    info.rect = flight.current();
    info.target = info.rect;
    out.push_back(std::move(info));
  }
  // Links of every listed text, numbered per node, then its marks.
  std::size_t more = 0;
  // An upper bound, since texts that are concealed or not listed add nothing later.
  for (const types::Node& node : layout.nodes) {
    if (node.text) more += (**node.text).links.size() + (**node.text).highlights.size();
  }
  out.reserve(out.size() + more);
  types::KeyPathMap<std::size_t> listed;
  for (std::size_t k = 0; k < out.size(); ++k) listed.emplace(out[k].path, k);
  const std::size_t nodes_listed = out.size();
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    if (!node.text || (**node.text).concealed || (**node.text).links.empty()) continue;
    // Links are reported only for nodes that received an entry above.
    if (const auto at = listed.find(node.path); at == listed.end() || at->second >= nodes_listed)
      continue;
    const auto& spec = **node.text;
    const links::LinkStates states = links::link_states(rt, i);
    const Rect box = drawn_box(rt.layout, rt.paint, i);
    const std::vector<links::LinkBox> boxes =
        link_boxes(rt.layout, rt.paint, i, {box.x, box.y, box.x + box.w, box.y + box.h});
    // Every link gets an entry, even one without a box; that one keeps its default rect. `k` is
    // the link's place in the text, so its path doesn't depend on which links are visible.
    for (std::uint32_t k = 0; k < spec.links.size(); ++k) {
      const text::span::Link& link = spec.links[k];
      ElementInfo info;
      info.path = types::KeyPath(node.path + "#link-" + std::to_string(k));
      info.role = link.role;
      if (const std::optional<quarl::Edges> u = links::united(boxes, k))
        info.rect = {u->left, u->top, u->right - u->left, u->bottom - u->top};
      info.target = info.rect;
      if (const auto content = spec.source_slice(link.start, link.end))
        info.text = std::string(*content);
      // Falls back to the link's text, so the text has to be filled in first.
      info.label = link.label ? link.label : info.text;
      info.hover = states.hovered == k ? 1.0f : 0.0f;
      info.press = states.pressed == k ? 1.0f : 0.0f;
      info.focused = states.focused == k;
      info.focus_visible = info.focused;
      out.push_back(std::move(info));
    }
  }
  // Runs last, with the map built before any link was added, so `listed` still gives the right
  // positions: appending never moves earlier entries to another index.
  highlight_elements(rt, out, listed);
  return out;
}

// Tries node keys, then link texts, then highlight targets, skipping subtrees that are exiting.
// The first match settles the answer: if it has nothing drawn, the result is none and no later
// candidate is tried.
std::optional<std::array<float, 2>> find(const WindowState& rt, std::string_view key) {
  const LayoutState& layout = rt.layout;
  const PaintState& paint = rt.paint;
  const MotionState& motion = rt.motion;
  // A key with a slash is matched against paths, one without against the node's own key only.
  const bool two = key.find('/') != std::string_view::npos;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    if (motion.subtree_exiting(layout.nodes, i)) continue;
    // "list/row" matches "app/list/row", but not "app/mylist/row", because the character before
    // the match must be a slash. The size test comes first so that this index can't wrap below
    // zero. The last alternative also accepts paths with automatic indexes in between.
    const bool match = two ? (node.path == key ||
                              (node.path.size() > key.size() && node.path.ends_with(key) &&
                               node.path[node.path.size() - key.size() - 1] == '/') ||
                              keyed_suffix(node.path, key))
                           : node.key && *node.key == key;
    if (!match) continue;
    const PaintRecord* drawn_record = paint.paint_record(node.id);
    if (!drawn_record) return std::nullopt;
    return centre(drawn_record->drawn);
  }
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    if (!node.text || motion.subtree_exiting(layout.nodes, i)) continue;
    const auto& spec = **node.text;
    for (std::uint32_t k = 0; k < spec.links.size(); ++k) {
      // The link's whole text must equal the key; a part of it isn't enough.
      if (spec.source_slice(spec.links[k].start, spec.links[k].end) != key) continue;
      // The first of the boxes a press finds the link in.
      const Rect d = drawn_box(rt.layout, rt.paint, i);
      for (const links::LinkBox& b :
           link_boxes(rt.layout, rt.paint, i, {d.x, d.y, d.x + d.w, d.y + d.h})) {
        if (b.index == k)
          return std::array<float, 2>{(b.rect.left + b.rect.right) / 2,
                                      (b.rect.top + b.rect.bottom) / 2};
      }
      // The text matched but no box belongs to this link, so the search stops here.
      return std::nullopt;
    }
  }
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    if (!node.text || (**node.text).highlights.empty() || motion.subtree_exiting(layout.nodes, i))
      continue;
    const auto& highlights = (**node.text).highlights;
    for (std::size_t k = 0; k < highlights.size(); ++k) {
      if (!highlights[k].target || !flight::selects_under(key, node.path, *highlights[k].target))
        continue;
      const PaintRecord* drawn_record = paint.paint_record(node.id);
      layout_read::Boxes boxes;
      layout_read::text_boxes_at(layout, node, text_origin(node, drawn_record), highlights[k].start,
                                 highlights[k].end, boxes, drawn_record ? drawn_record->scale : 1);
      // A target whose range has no boxes ends the search as well; otherwise the centre of its
      // first box is used, not that of the whole range.
      if (boxes.empty()) return std::nullopt;
      return centre(boxes[0]);
    }
  }
  return std::nullopt;
}

std::unordered_set<std::string, quarl::FxHash, std::equal_to<>> blank_leaves(
    const LayoutState& layout) {
  // Marks every node that some other node names as its parent; the unmarked ones are the leaves.
  std::vector<std::uint8_t> parent(layout.nodes.size(), 0);
  for (const auto& node : layout.nodes) {
    if (node.parent && *node.parent < parent.size()) parent[*node.parent] = 1;
  }
  std::unordered_set<std::string, quarl::FxHash, std::equal_to<>> out;
  for (std::size_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    if (parent[i]) continue;
    const auto& look = node.paint;
    const auto& visual = *look.visual;
    // A text node with empty content doesn't count as having content, so it can still be blank.
    const bool has_content = (node.text && !(**node.text).content.view().empty()) || visual.image ||
                             visual.icon || visual.surface;
    if (has_content) continue;
    // Borders and outlines need both a width and a visible colour, and a plain gradient needs one
    // visible end. Angled gradients, shapes and effects count by being present, whatever their
    // colours.
    const bool draws =
        !see_through(look.fill_color) ||
        (look.border_width > 0 && !see_through(look.border_color)) ||
        std::any_of(visual.shadows.begin(), visual.shadows.end(),
                    [](const auto& s) { return !see_through(s.color); }) ||
        (visual.outline && visual.outline->width > 0 && !see_through(visual.outline->color)) ||
        (visual.gradient &&
         (!see_through(visual.gradient->first) || !see_through(visual.gradient->second))) ||
        visual.angled_gradient || visual.shape || visual.effect;
    if (!draws) out.insert(node.path);
  }
  return out;
}

std::map<std::string, video::Snapshot> videos(const LayoutState& layout) {
  std::map<std::string, video::Snapshot> out;
  for (const types::Node& node : layout.nodes) {
    if (!node.paint.visual.is_some() || !node.paint.visual->surface) continue;
    const auto shared =
        std::dynamic_pointer_cast<video::Shared>(node.paint.visual->surface->video());
    // The cast gives null for a surface whose video is of another type, and such nodes are left
    // out. If two nodes share a path, the later one's snapshot stays.
    if (shared) out.insert_or_assign(node.path, shared->snapshot());
  }
  return out;
}

// Gives no answer for a transparent window, for a list without a root, or for a root fill whose
// alpha is 0.5 or less.
std::optional<bool> backdrop_dark(const LayoutState& layout, const PaintState& paint,
                                  const MotionState& motion) {
  if (paint.transparent) return std::nullopt;
  std::size_t root = 0;
  // Steps past the window's frame to the node after it, whose fill is the one judged.
  if (!layout.nodes.empty() && layout.nodes[0].key == "quarl-frame") root = 1;
  if (root >= layout.nodes.size()) return std::nullopt;
  const types::Node& node = layout.nodes[root];
  const color::Color fill =
      motion.color(node.id, quarl_motion::scene::kFill, 5, node.paint.fill_color);
  if (!(fill.a > 0.5f)) return std::nullopt;
  // Weighted brightness of the fill; the weights add up to 1, so a grey of 0.2 gives 0.2 and is
  // dark, while 0.3 is not.
  return 0.2126f * fill.r + 0.7152f * fill.g + 0.0722f * fill.b < 0.25f;
}

// Returns the topmost drawn node under the point, optionally only within a scope.
std::optional<Picked> pick(const LayoutState& layout, const PaintState& paint,
                           const MotionState& motion, const PickQuery& query) {
  std::optional<std::uint32_t> scope;
  if (query.scope) {
    for (std::uint32_t i = 0; i < layout.nodes.size() && !scope; ++i) {
      if (flight::selects(*query.scope, layout.nodes[i].path, layout.nodes[i].key)) scope = i;
    }
    // A scope that matches nothing gives no result instead of searching the whole window.
    if (!scope) return std::nullopt;
  }
  // Walks up from the node, itself included. It dereferences `scope`, so it may be called only
  // when one is set.
  const auto inside_scope = [&](std::uint32_t i) {
    for (std::optional<std::uint32_t> at = i; at; at = layout.nodes[*at].parent) {
      if (*at == *scope) return true;
    }
    return false;
  };
  std::vector<std::uint32_t> order;
  if (paint.layer_order.empty()) {
    for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) order.push_back(i);
  } else {
    // Ids in the layer order that have no node now are dropped.
    for (std::uint64_t id : paint.layer_order) {
      if (const auto i = layout.index_of(NodeId{id}); i && *i < layout.nodes.size())
        order.push_back(*i);
    }
  }
  const auto [x, y] = query.point;
  // Goes through the order backwards, so the node painted last is met first.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::uint32_t i = *it;
    const PaintRecord* r = paint.paint_record(layout.nodes[i].id);
    if (!r || motion.subtree_exiting(layout.nodes, i)) continue;
    // The left and top edges belong to the box, the right and bottom ones don't: a box at 10 with
    // width 20 takes 10 up to but not including 30, so two touching boxes never both claim a
    // point.
    if (!(x >= r->drawn.x && x < r->drawn.x + r->drawn.w && y >= r->drawn.y &&
          y < r->drawn.y + r->drawn.h))
      continue;
    if (!query.include_undrawn && !(r->opacity > 0)) continue;
    if (scope && !inside_scope(i)) continue;
    return Picked{layout.nodes[i].path, layout.nodes[i].key};
  }
  return std::nullopt;
}

}  // namespace quarl::runtime::elements

namespace quarl::playground::testing {

// Searches the stage element and those below it, in list order, and returns the index of the first
// match in the full list, not one relative to the stage.
std::optional<std::size_t> stage_element(std::span<const runtime::elements::ElementInfo> elements,
                                         std::size_t stage, std::string_view key_or_path) {
  if (stage >= elements.size()) return std::nullopt;
  const std::string& root = elements[stage].path;
  for (std::size_t i = stage; i < elements.size(); ++i) {
    const runtime::elements::ElementInfo& e = elements[i];
    // Below the root "a/b" lies "a/b/c", but not "a/bc", as the next character must be a slash.
    // The size test comes first so that reading it stays in range.
    const bool below = i == stage || (e.path.size() > root.size() && e.path.starts_with(root) &&
                                      e.path[root.size()] == '/');
    if (!below) continue;
    // The path relative to the stage, with its joining slash removed: "a/b/c" under "a/b" can be
    // asked for as "c".
    const std::string_view within =
        i == stage ? std::string_view() : std::string_view(e.path).substr(root.size() + 1);
    if ((e.key && *e.key == key_or_path) || e.path == key_or_path || within == key_or_path)
      return i;
  }
  return std::nullopt;
}

}  // namespace quarl::playground::testing

namespace quarl::runtime {

void highlight_elements(const WindowState& w, std::vector<elements::ElementInfo>& out,
                        const types::KeyPathMap<std::size_t>& listed) {
  // Only entries that existed before this call may serve as a node's entry.
  const std::size_t before = out.size();
  for (std::uint32_t i = 0; i < w.layout.nodes.size(); ++i) {
    const types::Node& node = w.layout.nodes[i];
    if (!node.text || !node.text_layout || (**node.text).concealed) continue;
    const auto& highlights = (**node.text).highlights;
    if (highlights.empty()) continue;
    const auto at = listed.find(node.path);
    if (at == listed.end() || at->second >= before) continue;
    // Copied, not referenced: the push_back below may move the list's storage.
    const Rect shown = out[at->second].rect, laid = node.rect;
    const float zoom = i < w.paint.drawn.size() ? w.paint.drawn[i].scale : 1;
    // Runs once for the shown rect and once for the laid-out one, with the same zoom, so that
    // `rect` and `target` differ only by where the text sits.
    const auto boxes_at = [&](const Rect& r, std::size_t k) {
      layout_read::Boxes boxes;
      const auto [ox, oy] =
          links::origin(node, **node.text, *node.text_layout, edges_of(r), w.layout.scale, zoom);
      // The origin already holds the padding: the boxes start from the layout's corner.
      layout_read::text_boxes_at(w.layout, node, {ox, oy}, highlights[k].start, highlights[k].end,
                                 boxes, zoom);
      return boxes;
    };
    for (std::size_t k = 0; k < highlights.size(); ++k) {
      const std::optional<Rect> drawn_union = elements::united_within(boxes_at(shown, k), shown);
      // A highlight without boxes is skipped but keeps its number, so the marks of one text may
      // read 0, 2.
      if (!drawn_union) continue;
      elements::ElementInfo info;
      info.path = types::KeyPath(node.path + "#mark-" + std::to_string(k));
      info.role = "markText";
      info.rect = *drawn_union;
      // If the laid-out text has no boxes for this range, the drawn union stands in as the target.
      info.target = elements::united_within(boxes_at(laid, k), laid).value_or(*drawn_union);
      if (const auto content = (**node.text).source_slice(highlights[k].start, highlights[k].end))
        info.text = std::string(*content);
      out.push_back(std::move(info));
    }
  }
}

}  // namespace quarl::runtime
