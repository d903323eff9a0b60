/*
 * Names each node by a slash-joined path, pairs that path with a lasting id, and computes border
 * widths, fitted sizes and image ratios. The calls of one pass share a FlattenContext: its cursor
 * walks the old nodes, so a tree visited in the same order as before gets strings and ids back
 * without a table lookup.
 */
#include "runtime/flatten.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quarl::runtime::flatten {
namespace {

using quarl_layout::style::CompactStyle;
using quarl_layout::style::Dim;
using quarl_layout::style::Style;

// An old node may give its path string away unless it was moved out, holds a text input, or its
// focus settings carry a name.
bool lends_path(const types::Node& n) {
  return n.moved_out == 0 && !n.input && !(n.focus && n.focus->text);
}

}  // namespace

// No slash goes before the first segment. Parent "a/b" without a key at index 3 gives "a/b/#3".
void push_segment(std::string& buffer, const std::optional<std::string>& key, std::uint64_t index) {
  if (!buffer.empty()) buffer.push_back('/');
  if (key) {
    buffer.append(*key);
  } else {
    buffer.push_back('#');
    buffer.append(std::to_string(index));
  }
}

std::string node_path(std::string_view parent, const std::optional<std::string>& key, std::uint64_t index) {
  std::string out(parent);
  push_segment(out, key, index);
  return out;
}

std::pair<std::string, types::NodeId> resolve_path_and_id(std::string_view path, std::uint32_t new_index,
                                                          FlattenContext& cx) {
  std::vector<types::Node>* old = cx.old_nodes;
  // Old nodes at or past the boundary are never touched, and a null list gives limit 0, which also
  // guards the dereferences below.
  const std::size_t limit = old ? std::min(cx.boundary, old->size()) : 0;
  if (cx.move_from_old && cx.cursor < limit && !path.empty()) {
    types::Node& o = (*old)[cx.cursor];
    if (lends_path(o) && o.path == path) {
      cx.moved_paths.emplace_back(static_cast<std::uint32_t>(cx.cursor), new_index);
      ++cx.cursor;
      return {std::exchange(o.path, std::string()), o.id};
    }
  }
  // The cursor missed, so the id comes from the table and the old index from the id. A hit there
  // puts the cursor just behind that node, and later siblings match directly again.
  if (const auto it = cx.ids->find(path); it != cx.ids->end()) {
    const types::NodeId id = it->second;
    if (cx.move_from_old && cx.id_to_old) {
      if (const auto at = cx.id_to_old->find(id); at != cx.id_to_old->end() && at->second < limit) {
        types::Node& o = (*old)[at->second];
        if (o.id == id && lends_path(o) && o.path == path) {
          cx.moved_paths.emplace_back(static_cast<std::uint32_t>(at->second), new_index);
          cx.cursor = at->second + 1;
          return {std::exchange(o.path, std::string()), id};
        }
      }
    }
    // A path repeated within one pass lands here: its old string is already gone, so it gets a
    // copy and the same id.
    return {std::string(path), id};
  }
  const types::NodeId id{(*cx.next_id)++};
  cx.ids->emplace(std::string(path), id);
  return {std::string(path), id};
}

bool in_scope(std::string_view path, std::optional<std::string_view> scope) {
  if (!scope) return true;
  for (std::size_t from = 0;;) {
    const std::size_t slash = path.find('/', from);
    // Whole segments are compared: "b" is in "a/b/c" but not in "a/bc".
    if (path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from) == *scope) {
      return true;
    }
    if (slash == std::string_view::npos) return false;
    from = slash + 1;
  }
}

void lay_out_border(CompactStyle& style, const el::visual::VisualCold& visual, float width, float scale) {
  // Per-side widths are kept as top, right, bottom, left.
  std::array<float, 4> w = visual.border_sides ? *visual.border_sides : std::array<float, 4>{width, width, width, width};
  for (float& v : w) {
    float px = v * scale;
    // Width 1 at scale 1.5 is 1.5 pixels, floored to 1 and stored as 0.667. The 1/64 lets 2.99
    // count as 3. Zero, infinite and NaN widths skip the snap.
    if (std::isnormal(px)) px = std::copysign(std::max(std::floor(std::fabs(px) + 1.0f / 64), 1.0f), px);
    v = px / scale;
  }
  const float top = w[0], right = w[1], bottom = w[2], left = w[3];
  if (!style.has_cold() && top == 0 && right == 0 && bottom == 0 && left == 0) return;
  style.set_border(left, right, top, bottom);
}

CompactStyle fitted(const CompactStyle& style, float ratio, float width, float height_limit) {
  const float product = height_limit * ratio;
  // Ratio 2, width 300 and limit 100 give 200 by 100.
  float w = std::isnan(product) ? width : std::min(width, product);
  w = std::max(w, 0.0f);
  const float h = w / ratio;
  CompactStyle out = style;
  out.modify([&](Style& s) {
    s.size = {Dim::points(w), Dim::points(h)};
    s.aspect_ratio.reset();
    s.flex_basis = Dim::automatic();
    s.flex_grow = 0;
    s.flex_shrink = 0;
  });
  return out;
}

float pixel_ratio(const pixels::Pixels& pixels) {
  const auto [w, h] = pixels.size();
  if (w == 0 || h == 0) return 0.0f;
  return static_cast<float>(w) / static_cast<float>(h);
}

}  // namespace quarl::runtime::flatten
