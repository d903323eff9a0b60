/*
 * Works out values for each node ahead of painting and stores them in rt.paint, in vectors indexed
 * like layout.nodes. group_translucency, cache_liveness and place_growth first look for anything
 * that needs them; if nothing does, they empty their vectors and answer false, so the vectors may
 * be indexed only after true. environment_key complements the state hashes of cached nodes with a
 * single key for window-wide input, colours, text settings, selection and scrolling.
 */
#include "runtime/paint/prepass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <variant>

#include "el/visual.h"
#include "growth/group.h"
#include "growth/track.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/motion/growth_rows.h"
#include "runtime/selection/model.h"
#include "runtime/state/cache_layer.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/icon.h"
#include "text/text_system.h"

namespace quarl::runtime::paint {

namespace {

using cache_layer::mix;

std::uint64_t mix_text(std::uint64_t h, const std::optional<std::string>& text) {
  // Presence is mixed in first, so a missing text and an empty one take different paths.
  h = mix(h, text ? 1 : 0);
  return text ? mix(h, *text) : h;
}

// Hashing the bit pattern makes any change of value count, however small.
std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

constexpr quarl_motion::props::PropId kHover{73}, kPress{74}, kPressScale{79};

bool asks_cache(const types::Node& n) {
  return n.paint.visual.is_some() && n.paint.visual->cache_key.has_value();
}

// The node must be painted anew each frame: it moves by itself.
bool live(const WindowState& rt, std::uint32_t i) {
  const types::Node& n = rt.layout.nodes[i];
  if (rt.motion.scene.store().is_node_animating(n.id)) return true;
  // Sticky, anchored and looping nodes count as live even while they happen to stand still.
  if (!n.cold.is_none() && (n.cold->sticky || n.cold->anchor || n.cold->looping)) return true;
  if (const auto st = rt.scrolling.scrolls.find(n.id.value); st != rt.scrolling.scrolls.end()) {
    const types::ScrollState& s = st->second;
    constexpr double kStill = 0.0078125;
    // A glide counts only while it has a target and is more than 1/128 away: 100 against 100.005
    // is at rest, 100 against 100.01 is not.
    const auto off = [&](double offset, const std::optional<double>& target) {
      return target && std::abs(offset - *target) > kStill;
    };
    if (off(s.offset_x, s.glide_target_x) || off(s.offset_y, s.glide_target_y)) return true;
    if (std::abs(s.velocity_x) > 0.5f || std::abs(s.velocity_y) > 0.5f) return true;
    if (std::abs(s.slack.lag) > 0.01f || s.growth > 0) return true;
  }
  return false;
}

// Hover, press and press scale, and the pixels of an image it shows.
std::uint64_t state_hash(const WindowState& rt, const types::Node& n) {
  const auto& store = rt.motion.scene.store();
  std::uint64_t h = 0;
  for (const quarl_motion::props::PropId prop : {kHover, kPress, kPressScale}) {
    float v = 0;
    // A property without a track hashes as 0, the same as a track resting at 0, so gaining or
    // losing such a track leaves the hash alone.
    if (store.find(n.id, prop)) {
      if (const std::optional<float> got = store.get<float>(n.id, prop)) v = *got;
    }
    h = mix(h, bits(v));
  }
  if (n.paint.visual.is_some() && n.paint.visual->image) {
    // The image's signature stands in for its pixels, which are not read here.
    const auto [id, serial] = n.paint.visual->image->signature();
    h = mix(mix(h, id), serial);
  }
  return h;
}

constexpr quarl_motion::props::PropId kGroupRest{94};

bool is_group(const types::Node& n) { return n.paint.visual.is_some() && n.paint.visual->group; }

// The property's current value while it has a track.
std::optional<float> tracked(const WindowState& rt, types::NodeId id,
                             quarl_motion::props::PropId p) {
  const auto& store = rt.motion.scene.store();
  return store.find(id, p) ? store.get<float>(id, p) : std::nullopt;
}

}  // namespace

std::optional<float> loop_opacity(const WindowState& rt, std::uint32_t i) {
  if (rt.motion.loops.empty()) return std::nullopt;
  const types::NodeId id = rt.layout.nodes[i].id;
  const auto it = rt.motion.loops.find(id.value);
  if (it == rt.motion.loops.end()) return std::nullopt;
  using quarl_motion::looping::LoopSpec;
  const LoopSpec::Variant& kind = it->second.loop().variant;
  // Only these kinds of loop yield an opacity here; a node with another kind is treated as having
  // none.
  if (!std::holds_alternative<LoopSpec::Pulse>(kind) &&
      !std::holds_alternative<LoopSpec::Keyframes>(kind) &&
      !std::holds_alternative<LoopSpec::Sequence>(kind))
    return std::nullopt;
  const float v = it->second.sample_at(rt.motion.loops_held, rt.motion.scene.store().node_time(id),
                                       rt.motion.motion_clock);
  // A sample that is not finite falls back to fully opaque, which keeps it out of the alpha
  // product.
  return std::isfinite(v) ? v : 1.0f;
}

bool group_translucency(WindowState& rt, std::span<const std::uint32_t> order) {
  const std::size_t n = rt.layout.nodes.size();
  if (!std::ranges::any_of(rt.layout.nodes, is_group)) {
    rt.paint.group_translucent.clear();
    rt.paint.group_factors.clear();
    rt.paint.hover_progress.clear();
    return false;
  }
  rt.paint.group_translucent.assign(n, 0);
  rt.paint.group_factors.assign(n, 1.0f);
  rt.paint.hover_progress.assign(n, 0.0f);
  // The order must list parents before their children, since each node reads its parent's hover
  // progress.
  for (const std::uint32_t i : order) {
    const types::Node& node = rt.layout.nodes[i];
    const std::optional<std::uint32_t> up = node.parent;
    float& progress = rt.paint.hover_progress[i];
    // A node without a hover track takes its parent's progress, so hover on an ancestor reaches
    // down to its descendants.
    progress = up ? rt.paint.hover_progress[*up] : 0.0f;
    // A node with a hover track tracks hover.
    if (const std::optional<float> h = tracked(rt, node.id, kHover))
      progress = std::clamp(*h, 0.0f, 1.0f);
    // Factors go only to direct children of a group; other nodes keep 1.
    if (!up || !is_group(rt.layout.nodes[*up])) continue;
    const std::optional<quarl_motion::scene::Presented> p = rt.motion.scene.presented(node.id);
    if (!p) continue;
    float f = 1;
    if (node.paint.visual.is_some() && node.paint.visual->group_fade) {
      const auto [stored_rest, hover] = *node.paint.visual->group_fade;
      // A tracked rest value wins over the stored one, so a change of rest opacity can be
      // animated.
      const float rest = tracked(rt, node.id, kGroupRest).value_or(stored_rest);
      // Blends from rest to hover by the group's own progress: rest 0.4, hover 1 and progress 0.5
      // give 0.7.
      f = rest + (hover - rest) * rt.paint.hover_progress[*up];
    }
    rt.paint.group_factors[i] = f;
    const float alpha = p->opacity * node.paint.opacity * f * loop_opacity(rt, i).value_or(1.0f);
    // Flags what is really see-through: a child that is practically invisible or fully opaque is
    // left at 0.
    rt.paint.group_translucent[i] = alpha > 0.001f && alpha < 1;
  }
  return true;
}

bool cache_liveness(WindowState& rt) {
  const std::size_t n = rt.layout.nodes.size();
  if (!std::ranges::any_of(rt.layout.nodes, asks_cache)) {
    rt.paint.cache_in.clear();
    rt.paint.cache_live.clear();
    rt.paint.cache_volatile.clear();
    rt.paint.cache_state.clear();
    return false;
  }
  rt.paint.cache_in.assign(n, 0);
  rt.paint.cache_live.assign(n, 0);
  rt.paint.cache_volatile.assign(n, 0);
  rt.paint.cache_state.assign(n, 0);
  // The forward pass marks nodes that ask for a cache and everything beneath them. It relies on
  // parents having lower indices than their children.
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::optional<std::uint32_t> up = rt.layout.nodes[i].parent;
    rt.paint.cache_in[i] =
        asks_cache(rt.layout.nodes[i]) || (up && *up < i && rt.paint.cache_in[*up]);
  }
  // The backward pass reaches children before their parents, so by the time a node is visited it
  // already holds the sums of its whole subtree.
  for (std::uint32_t i = static_cast<std::uint32_t>(n); i-- > 0;) {
    if (!rt.paint.cache_in[i]) continue;
    const types::Node& node = rt.layout.nodes[i];
    // Combined with what the children have already stored; a plain assignment would lose it.
    rt.paint.cache_live[i] |= live(rt, i);
    // An effect, or a video whose frames change under the same records.
    rt.paint.cache_volatile[i] |=
        node.paint.visual.is_some() &&
        (node.paint.visual->effect.has_value() || node.paint.visual->surface);
    // Adding with unsigned wraparound makes the total independent of the order in which children
    // arrive.
    rt.paint.cache_state[i] += state_hash(rt, node);
    const std::optional<std::uint32_t> up = node.parent;
    // Values passed from the top of a cached subtree to a parent outside it go no further, because
    // that parent is skipped.
    if (!up || *up >= i) continue;
    rt.paint.cache_state[*up] += rt.paint.cache_state[i];
    // A node with its own layer makes its ancestors in the cache live without being marked live
    // itself.
    rt.paint.cache_live[*up] |= rt.paint.cache_live[i] || node.has(types::node_flag::kOwnLayer);
    rt.paint.cache_volatile[*up] |= rt.paint.cache_volatile[i];
  }
  return true;
}

bool place_growth(WindowState& rt) {
  if (rt.motion.growth_groups.empty()) {
    rt.paint.growth_shifts.clear();
    rt.paint.growth_heights.clear();
    rt.paint.growth_flags.clear();
    rt.motion.growth_row_keys.clear();
    return false;
  }
  const std::size_t n = rt.layout.nodes.size();
  rt.paint.growth_shifts.assign(n, 0.0f);
  // A height of -1 marks a node that is not a placed growth row; real heights are clamped to 0 or
  // more.
  rt.paint.growth_heights.assign(n, -1.0f);
  rt.paint.growth_flags.assign(n, 0);
  rt.paint.growth_seen.clear();
  // The lookups below go through this index, so it is rebuilt when its size no longer matches the
  // nodes.
  if (rt.layout.index_of_id.size() != n) reindex(rt.motion, rt.layout);
  for (const auto& [list, group] : rt.motion.growth_groups) {
    const std::optional<std::uint32_t> li = rt.layout.index_of(types::NodeId{list});
    if (!li) continue;
    const std::optional<quarl_motion::scene::Presented> top =
        rt.motion.scene.presented(types::NodeId{list});
    if (!top) continue;
    rt.paint.growth_placed.clear();
    growth_rows::place_growth_rows(rt.motion, rt.layout, types::NodeId{list},
                                   rt.paint.growth_placed);
    // The placed rows are the group's rows that have a track, in its order.
    std::size_t k = 0;
    for (const types::NodeId row : group.rows) {
      const auto t = rt.motion.growths.find(row.value);
      if (t == rt.motion.growths.end()) continue;
      // The counter moves only for rows with a track, and before the checks that may skip a row.
      // If the second of three rows has no track, the third takes the second placed entry; moving
      // the step would pair rows with the wrong heights.
      const auto [at, height] = rt.paint.growth_placed[k++];
      // Noted before the layout checks, so a row that is tracked but not laid out keeps its key
      // below.
      rt.paint.growth_seen.push_back(row.value);
      const std::optional<std::uint32_t> ri = rt.layout.index_of(row);
      if (!ri) continue;
      const std::optional<quarl_motion::scene::Presented> p = rt.motion.scene.presented(row);
      if (!p) continue;
      // Drawn where the heights of the rows before it put it, however its frame moves.
      const float shift = top->rect.y + at - p->rect.y;
      rt.paint.growth_shifts[*ri] = std::isfinite(shift) ? shift : 0.0f;
      rt.paint.growth_heights[*ri] = std::isfinite(height) ? std::max(height, 0.0f) : 0.0f;
      // 1 while the row is still growing, 0 once it has settled.
      rt.paint.growth_flags[*ri] = t->second.settled() ? 0u : 1u;
    }
  }
  // Drops the keys of rows that this pass did not meet, so the map does not keep growing as rows
  // go.
  std::erase_if(rt.motion.growth_row_keys, [&](const auto& e) {
    return std::ranges::find(rt.paint.growth_seen, e.first) == rt.paint.growth_seen.end();
  });
  return true;
}

std::uint64_t environment_key(const WindowState& rt) {
  // All but the two sums at the end are mixed in a fixed sequence, so moving a line changes the
  // key.
  std::uint64_t h = 0;
  h = mix_text(h, rt.input.hovered ? std::optional(rt.input.hovered->key) : std::nullopt);
  h = mix_text(h, rt.input.focus);
  h = mix(h, rt.input.focus_ring ? 1 : 0);
  // Three states: 0 when focus is unknown, 1 without focus, 2 with it.
  h = mix(h, rt.input.window_focused ? (*rt.input.window_focused ? 2 : 1) : 0);
  for (const color::Color& c : rt.paint.system_colours) {
    for (const float v : {c.r, c.g, c.b, c.a}) h = mix(h, bits(v));
  }
  h = mix(h, rt.paint.srgb_blend ? 1 : 0);
  h = mix(h, rt.paint.dark ? 1 : 0);
  if (rt.layout.text) {
    h = mix(h, rt.layout.text->applied().first);
    h = mix(h, rt.layout.text->applied().second);
  }
  h = mix(h, text::icon::swap_id());
  h = mix(h, bits(rt.layout.scale));
  for (const auto& [node, start, end] : selectable::selection_ranges(selectable::parts_of(rt))) {
    // Uses the node's id and not its index, so a selection keeps its key when nodes are
    // renumbered; an index out of range is mixed as it is.
    h = mix(
        mix(mix(h, node < rt.layout.nodes.size() ? rt.layout.nodes[node].id.value : node), start),
        end);
  }
  // Order-free: the maps' iteration order is not the key's business.
  std::uint64_t scrolls = 0;
  for (const auto& [id, s] : rt.scrolling.scrolls) {
    // Each entry is hashed from 0 and includes its id, so two containers that swap offsets still
    // change the sum.
    scrolls += mix(mix(mix(mix(mix(0, id), bits(s.offset_x)), bits(s.offset_y)), bits(s.max_x)),
                   bits(s.max_y));
  }
  std::uint64_t inputs = 0;
  for (const auto& [key, offset] : rt.input.offsets) inputs += mix(mix(0, key), bits(offset));
  // The sums are mixed in one after the other, which keeps a scroll change from cancelling against
  // an input offset.
  return mix(mix(h, scrolls), inputs);
}

}  // namespace quarl::runtime::paint
