// What a headless run reads of a window and how it answers the window's dialogs, with no
// platform to show them.
#include "runtime/headless_reads.h"

#include <cstdio>
#include <string>
#include <utility>

#include "el/tx.h"
#include "erased_state/states.h"
#include "file_dialog/pending.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/input/routing.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/state/action.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

std::array<float, 4> clear_color(const MotionState& motion, const LayoutState& layout,
                                 const PaintState& paint, const PlaygroundState& playground) {
  std::optional<color::Color> fill;
  if (const std::optional<std::uint32_t> root = window_focus_root(layout, playground);
      root && *root < layout.nodes.size()) {
    const types::Node& node = layout.nodes[*root];
    fill = motion.color(node.id, quarl_motion::scene::kFill, 5, node.paint.fill_color);
  }
  const render::Vec4 c = paint_helpers::clear_color(paint.transparent, fill, paint.srgb_blend);
  return {c.x, c.y, c.z, c.w};
}

std::expected<void, file_dialog::FileDialogError> resolve_file_dialog(
    RequestState& requests, std::optional<std::string> path) {
  if (!requests.file_dialog)
    return std::unexpected(file_dialog::FileDialogError{"no file dialog is open"});
  // Queued like the presenter's answers: the callback runs in the next frame's drain, after what
  // the script delivered before it.
  const std::uint64_t id = std::exchange(requests.file_dialog, std::nullopt)->id;
  requests.actions.push(action::kind::FileDialogResult{std::move(path), id});
  return {};
}

}  // namespace quarl::runtime
