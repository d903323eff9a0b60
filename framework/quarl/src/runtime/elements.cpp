// Element introspection: reads of the node list, the last build's records and the scene.
#include "runtime/elements.h"

#include <algorithm>

#include "el/el.h"
#include "el/input.h"
#include "flight/select.h"
#include "flight/text_flight.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/layout_read.h"
#include "runtime/motion/state.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/paint.h"
#include "runtime/types.h"
#include "text/text_system.h"
#include "video/video.h"

namespace quarl::runtime::elements {

namespace {

// Takes the last "/"-separated segment off `s`.
std::string_view pop_segment(std::string_view& s) {
  // The last segment is read before `s` is cut, since the cut moves the end it is taken from.
  // "a/b" gives "b" and leaves "a"; without a slash the whole of `s` is taken and it becomes
  // empty.
  const std::size_t slash = s.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? s : s.substr(slash + 1);
  s = slash == std::string_view::npos ? std::string_view{} : s.substr(0, slash);
  return last;
}

// "#12" qualifies; a bare "#" does not, nor does "#link-0", because every character after the
// first must be a digit.
bool automatic_index(std::string_view segment) {
  return segment.size() > 1 && segment[0] == '#' &&
         std::all_of(segment.begin() + 1, segment.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Compares segments from the end backwards, so "list/row" matches "app/list/#3/row": "row" agrees,
// "#3" is passed over, "list" agrees, and the leading "app" is never looked at.
bool keyed_suffix(std::string_view path, std::string_view suffix) {
  // Each flag: whether a segment remains before the one just taken.
  bool path_left = true;
  for (bool suffix_left = true; suffix_left;) {
    // Must be read before the pop: afterwards an empty rest could mean either nothing left or one
    // empty segment, as in "/a".
    suffix_left = suffix.find('/') != std::string_view::npos;
    const std::string_view wanted = pop_segment(suffix);
    std::string_view segment;
    do {
      // The path ran out while the suffix still wanted a segment.
      if (!path_left) return false;
      path_left = path.find('/') != std::string_view::npos;
      segment = pop_segment(path);
    } while (automatic_index(segment));
    // `segment` is never an automatic index here, so a suffix that spells out an index such as
    // "#3" fails; `find` therefore tries the literal path as well.
    if (segment != wanted) return false;
  }
  return true;
}

namespace {

// Needs at least one box, as the first one seeds the extremes. Boxes at (0, 0) sized 10 by 5 and
// at (4, 5) sized 20 by 5 give (0, 0) sized 24 by 10.
Rect bounds(const layout_read::Boxes& boxes) {
  float x0 = boxes[0].x, y0 = boxes[0].y, x1 = x0 + boxes[0].w, y1 = y0 + boxes[0].h;
  for (const auto& b : boxes) {
    x0 = std::min(x0, b.x);
    y0 = std::min(y0, b.y);
    x1 = std::max(x1, b.x + b.w);
    y1 = std::max(y1, b.y + b.h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Where a node's text is laid out for link and mark boxes: its drawn box when it has an extent.
std::array<float, 2> text_origin(const types::Node& node, const PaintRecord* drawn) {
  // Extent in one direction is enough. Without a record, or with an empty drawn box, the layout
  // rectangle's corner stands in.
  if (drawn && (drawn->drawn.w > 0 || drawn->drawn.h > 0)) return {drawn->drawn.x, drawn->drawn.y};
  return {node.rect.x, node.rect.y};
}

std::array<float, 2> centre(const Rect& b) { return {b.x + b.w / 2, b.y + b.h / 2}; }

// Written as a negated comparison so that a NaN alpha also counts as see-through.
bool see_through(const color::Color& c) { return !(c.a > 0); }

}  // namespace

// The result comes in three runs: drawn nodes in node order, then text flights, then the links and
// marks of text nodes. Only the first run fills in focus, opacity and the exiting state; the
// others keep the defaults.
std::vector<ElementInfo> all(const LayoutState& layout, const PaintState& paint,
                             const MotionState& motion, const InputState& input) {
  std::vector<ElementInfo> out;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    const PaintRecord* drawn_record = paint.paint_record(node.id);
    if (!drawn_record) continue;  // not drawn by the last build: nothing to show
    ElementInfo info;
    info.path = node.path;
    info.key = node.key;
    info.role = std::string(node.role);
    info.label = node.cold->label;
    info.help = node.cold->help;
    // `rect` is where the last build drew the element, while `target` below is where layout placed
    // it; the two differ while it is on its way.
    info.rect = drawn_record->drawn;
    info.opacity = drawn_record->opacity;
    info.scale = drawn_record->scale;
    info.target = node.rect;
    info.fill = node.paint.fill_color;
    if (node.text) {
      const auto& spec = **node.text;
      // Concealed text is left unset, but its colour is still reported.
      if (!spec.concealed) info.text = std::string(spec.content.view());
      info.color = spec.color;
    }
    info.focusable = node.focus.get() != nullptr || node.input.get() != nullptr;
    info.focused = input.focus && *input.focus == node.path;
    info.focus_visible = info.focused && input.focus_ring;
    const auto phase = motion.scene.phase(node.id);
    info.exiting = phase && phase->is_exiting();
    if (const auto loop = motion.loops.find(node.id.value); loop != motion.loops.end())
      info.loop_phase = loop->second.phase(motion.motion_clock);
    out.push_back(std::move(info));
  }
  // A flight has no node of its own here, so its path is made from its source key, and its current
  // box serves as both rectangles.
  for (const auto& flight : motion.text_flights) {
    ElementInfo info;
    info.path = "flight-source/" + flight.from_key();
    info.role = "text";
    info.rect = flight.current();
    info.target = info.rect;
    out.push_back(std::move(info));
  }
  // Links, then marks, of every text node, numbered per node.
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    // Skipping concealed text matters beyond its boxes: `add` copies slices of the source text
    // into the entries.
    if (!node.text || (**node.text).concealed) continue;
    const auto& spec = **node.text;
    const auto add = [&](std::string suffix, std::string role, std::uint32_t a, std::uint32_t b) {
      layout_read::Boxes boxes;
      layout_read::text_boxes_at(layout, node, text_origin(node, paint.paint_record(node.id)), a, b,
                                 boxes);
      ElementInfo info;
      info.path = node.path + suffix;
      info.role = std::move(role);
      // A range without boxes is still listed, with a zero rectangle, so the numbering in the
      // paths matches the positions in `links` and `highlights`.
      if (!boxes.empty()) info.rect = bounds(boxes);
      info.target = info.rect;
      if (const auto content = spec.source_slice(a, b)) info.text = std::string(*content);
      out.push_back(std::move(info));
    };
    for (std::size_t k = 0; k < spec.links.size(); ++k) {
      add("#link-" + std::to_string(k), spec.links[k].role, spec.links[k].start, spec.links[k].end);
    }
    for (std::size_t k = 0; k < spec.highlights.size(); ++k) {
      add("#mark-" + std::to_string(k), "markText", spec.highlights[k].start,
          spec.highlights[k].end);
    }
  }
  return out;
}

// Tries three kinds of match in order: elements by key or path, links by their exact text, then
// marks by their target. The first match decides the answer, even when it turns out to have no
// place on screen.
std::optional<std::array<float, 2>> find(const LayoutState& layout, const PaintState& paint,
                                         const MotionState& motion, std::string_view key) {
  const bool two = key.find('/') != std::string_view::npos;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    // Subtrees on their way out are passed over, so a live element further on with the same key
    // can be found.
    if (motion.subtree_exiting(layout.nodes, i)) continue;
    // With a slash, the key must equal the path or end it at a segment boundary: "b/c" matches
    // "a/b/c" but not "ab/c". Without one, only the node's own key is compared.
    const bool match = two ? (node.path == key ||
                              (node.path.size() > key.size() && node.path.ends_with(key) &&
                               node.path[node.path.size() - key.size() - 1] == '/') ||
                              keyed_suffix(node.path, key))
                           : node.key && *node.key == key;
    if (!match) continue;
    const PaintRecord* drawn_record = paint.paint_record(node.id);
    // A matching element that was not drawn ends the search; links and marks are not tried in its
    // place.
    if (!drawn_record) return std::nullopt;
    return centre(drawn_record->drawn);
  }
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& node = layout.nodes[i];
    if (!node.text || motion.subtree_exiting(layout.nodes, i)) continue;
    const auto& spec = **node.text;
    for (const auto& link : spec.links) {
      if (spec.source_slice(link.start, link.end) != key) continue;
      layout_read::Boxes boxes;
      layout_read::text_boxes_at(layout, node, text_origin(node, paint.paint_record(node.id)),
                                 link.start, link.end, boxes);
      if (boxes.empty()) return std::nullopt;
      // The first box is used rather than the bounds of all of them: when a link wraps over lines,
      // the centre of the bounds can fall outside its text.
      return centre(boxes[0]);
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
      if (boxes.empty()) return std::nullopt;
      return centre(boxes[0]);
    }
  }
  return std::nullopt;
}

std::unordered_set<std::string, quarl::FxHash, std::equal_to<>> blank_leaves(
    const LayoutState& layout) {
  // One flag per node, set when another node names it as parent, so leaves are known without
  // searching for children.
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
    // Text counts only when it is not empty, so a leaf with an empty string can still be reported
    // as blank.
    const bool has_content = (node.text && !(**node.text).content.view().empty()) || visual.image ||
                             visual.icon || visual.surface;
    if (has_content) continue;
    // Colours count only when visible, and a border or outline also needs width. One visible stop
    // is enough for the plain gradient, whereas an angled gradient, shape or effect counts by
    // being present.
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
    // The cast yields null for a surface without a video or with another kind of video, and such
    // nodes are left out.
    const auto shared =
        std::dynamic_pointer_cast<video::Shared>(node.paint.visual->surface->video());
    if (shared) out.insert_or_assign(node.path, shared->snapshot());
  }
  return out;
}

// Gives no answer when the window is transparent, there is no root node, or the root's fill is at
// most half opaque, since what lies behind would then show through.
std::optional<bool> backdrop_dark(const LayoutState& layout, const PaintState& paint,
                                  const MotionState& motion) {
  if (paint.transparent) return std::nullopt;
  std::size_t root = 0;
  // When the first node is the frame, the node after it is taken as the root.
  if (!layout.nodes.empty() && layout.nodes[0].key == "quarl-frame") root = 1;
  if (root >= layout.nodes.size()) return std::nullopt;
  const types::Node& node = layout.nodes[root];
  // Asks the motion state for the fill, so a colour change in progress is judged by its current
  // value and not by its end.
  const color::Color fill =
      motion.color(node.id, quarl_motion::scene::kFill, 5, node.paint.fill_color);
  if (!(fill.a > 0.5f)) return std::nullopt;
  // The weights add up to 1, so a grey is judged by its own level: 0.2 counts as dark, 0.3 does
  // not.
  return 0.2126f * fill.r + 0.7152f * fill.g + 0.0722f * fill.b < 0.25f;
}

std::optional<Picked> pick(const LayoutState& layout, const PaintState& paint,
                           const MotionState& motion, const PickQuery& query) {
  std::optional<std::uint32_t> scope;
  if (query.scope) {
    for (std::uint32_t i = 0; i < layout.nodes.size() && !scope; ++i) {
      if (flight::selects(*query.scope, layout.nodes[i].path, layout.nodes[i].key)) scope = i;
    }
    // A scope that selects nothing gives no pick, instead of widening the search to the whole
    // window.
    if (!scope) return std::nullopt;
  }
  // Walks up the parents starting at the node itself, so the scope element is inside its own
  // scope. It reads `*scope`, so call it only when a scope was found.
  const auto inside_scope = [&](std::uint32_t i) {
    for (std::optional<std::uint32_t> at = i; at; at = layout.nodes[*at].parent) {
      if (*at == *scope) return true;
    }
    return false;
  };
  std::vector<std::uint32_t> order;
  // Without a recorded layer order, node order is used. Otherwise, ids that no longer resolve to a
  // node are dropped.
  if (paint.layer_order.empty()) {
    for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) order.push_back(i);
  } else {
    for (std::uint64_t id : paint.layer_order) {
      if (const auto i = layout.index_of(NodeId{id}); i && *i < layout.nodes.size())
        order.push_back(*i);
    }
  }
  const auto [x, y] = query.point;
  // Goes from the end of the order to its start, so of several elements under the point the one
  // latest in the order wins.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::uint32_t i = *it;
    const PaintRecord* r = paint.paint_record(layout.nodes[i].id);
    if (!r || motion.subtree_exiting(layout.nodes, i)) continue;
    // The right and bottom edges are excluded: a box at 0 with width 10 takes 0 but not 10, so
    // touching boxes never share a point and an empty box is never hit.
    if (!(x >= r->drawn.x && x < r->drawn.x + r->drawn.w && y >= r->drawn.y &&
          y < r->drawn.y + r->drawn.h))
      continue;
    // `include_undrawn` admits elements with zero opacity only; a node without a paint record was
    // already skipped above, as it has no drawn box to test.
    if (!query.include_undrawn && !(r->opacity > 0)) continue;
    if (scope && !inside_scope(i)) continue;
    return Picked{layout.nodes[i].path, layout.nodes[i].key};
  }
  return std::nullopt;
}

}  // namespace quarl::runtime::elements
