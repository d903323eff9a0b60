// The runtime's side of a text element's accessibility lines: which text, and where its box is.
#include "runtime/a11y/lines.h"

#include "el/input.h"
#include "el/text_spec.h"
#include "runtime/a11y/text.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/engine/layout.h"

namespace quarl::runtime {

std::optional<std::vector<a11y_text::Line>> a11y_lines(const InputState& input,
                                                       const LayoutState& layout,
                                                       const PaintState& paint, std::uint32_t i) {
  if (i >= layout.nodes.size()) return std::nullopt;
  const types::Node& node = layout.nodes[i];
  if (!node.text || !node.text_layout) return std::nullopt;
  const el::text_spec::TextSpec& spec = **node.text;
  std::string shown;
  std::string_view content = spec.content.view();
  if (node.input) {
    shown = node.input->edit.display().text;
    content = shown;
  }
  if (content.size() > a11y_text::kMaxTextBytes) return std::nullopt;
  // Drawn in the last frame with a size, else where it was laid out.
  quarl_motion::value::Rect r = node.rect;
  if (i < paint.drawn_boxes.size() && paint.drawn_boxes[i].w > 0 && paint.drawn_boxes[i].h > 0)
    r = paint.drawn_boxes[i];
  const text::engine::Layout& laid = *node.text_layout;
  a11y_text::Placement p;
  p.r = r;
  p.pad_left = node.padding.left;
  p.pad_top = node.padding.top;
  p.pad_right = node.padding.right;
  p.layout_width = laid.width();
  p.scale = layout.scale;
  p.wrap = spec.wrap;
  p.align = spec.align;
  std::array<float, 2> origin = a11y_text::origin(p);
  // A single-line field scrolled sideways to keep its caret in view.
  if (node.input && node.input->single_line) {
    if (const auto shift = input.offsets.find(node.path); shift != input.offsets.end())
      origin[0] -= shift->second;
  }
  return a11y_text::lines(laid, content, origin, layout.scale);
}

}  // namespace quarl::runtime
