#include "runtime/scroll/caret.h"

#include <cmath>

#include "el/input.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/commit/system_text.h"
#include "runtime/commit/text_layout.h"
#include "runtime/state/content_slide.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/state/place.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "text/cursor.h"
#include "text/text_system.h"

namespace quarl::runtime::frames {

std::optional<quarl_motion::value::Rect> caret_rect(const LayoutState& window,
                                                    const ScrollingState& scrolling,
                                                    const InputState& input,
                                                    std::span<const types::Node> nodes,
                                                    std::uint32_t n, const MotionState* motion) {
  const types::Node& node = nodes[n];
  if (!node.input || !node.input->edit.focused || !node.text || !node.text_layout)
    return std::nullopt;
  const el::text_spec::TextSpec& spec = **node.text;
  const text::engine::Layout& layout = *node.text_layout;
  const float scale = window.scale > 0 ? window.scale : 1.0f;
  const anchor::Corners at =
      sticky::anchored_target(nodes, scrolling.scrolls, n, window.viewport[0], window.viewport[1]);
  const float left = at.left + node.padding.left;
  const float right = at.right - node.padding.right;
  float top = at.top + node.padding.top;
  // Rows that grow or move are drawn where the scene presents them, not where they were laid out.
  if (motion && nodes.data() == window.nodes.data() && nodes.size() == window.nodes.size()) {
    const auto& store = motion->scene.store();
    bool animated = false;
    float moved = 0;
    for (std::optional<std::uint32_t> up = n; up; up = nodes[*up].parent) {
      animated = animated || store.is_animating(nodes[*up].id, quarl_motion::scene::kFrame) ||
                 store.is_animating(nodes[*up].id, quarl_motion::scene::kTravel);
      moved += motion->content_slides.offset(nodes[*up].id);
    }
    if (const auto p = motion->scene.presented(node.id); p && animated)
      moved += p->rect.y - node.rect.y;
    if (std::isfinite(moved)) top += moved;
  }

  // Wrapped text aligns itself inside its layout; a single line is placed in the box here.
  float x = left;
  if (!spec.wrap && spec.align != text::Align::Start) {
    const float w = std::ceil(layout.width()) / scale;
    x = spec.align == text::Align::Center ? left + (right - left - w) * 0.5f : right - w;
  }
  const std::string_view shown = layout.text();
  if (node.input->single_line) {
    const auto saved = input.offsets.find(node.path);
    x -= text_layout::single_line_offset<text_layout::SystemText>(
             node.input->edit, shown, node.text_layout,
             saved == input.offsets.end() ? 0.0f : saved->second, scale, (right - left) * scale) /
         scale;
  }
  const std::size_t index =
      std::min<std::size_t>(text_layout::caret_index(node.input->edit, shown), shown.size());
  const text::engine::Rect g = text::cursor::cursor_geometry(
      {index, text::engine::Affinity::Downstream}, layout, 1.5f * scale);
  float height = static_cast<float>(g.y1 - g.y0) / scale;
  if (!(height > 0))
    height = spec.font.line_height > 0 ? spec.font.line_height : 1.25f * spec.font.size;
  return quarl_motion::value::Rect{x + static_cast<float>(g.x0) / scale,
                                   top + static_cast<float>(g.y0) / scale, 1.5f, height};
}

}  // namespace quarl::runtime::frames

namespace quarl::runtime {

bool caret_moved(InputState& input, const std::vector<types::Node>& list,
                 const std::function<std::optional<Rect>(const std::vector<types::Node>&,
                                                         std::size_t)>& caret_rect) {
  Caret found;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].input || !list[i].input->edit.focused) continue;
    if (std::optional<Rect> rect = caret_rect(list, i)) found.emplace(list[i].path, *rect);
    break;
  }
  return keep_caret(input, std::move(found));
}

bool keep_caret(InputState& input, Caret when) {
  if (when == input.caret) return false;
  // Rectangles compare exactly: a NaN never equals, so a NaN caret counts as moved.
  input.caret = std::move(when);
  return true;
}

}  // namespace quarl::runtime
