// Dragging an element's item out of the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarl::drag_out {

// What leaves the window: files by path, or text.
struct DragOutItem {
  std::vector<std::string> paths;
  std::string text;
};

// Set by pointer routing when a press starts dragging an element that carries an item; the frame
// step takes it.
struct DragOutStart {
  std::string key;
  DragOutItem item;
  // Nothing to drag: no start.
  bool empty() const { return item.paths.empty() && item.text.empty(); }
};

// A drag-out that started and that the window host has not taken yet: what it carries, the part
// of its element that shows (origin and size, window points), the element's box (x, y, w, h) and
// the press point.
struct Pending {
  DragOutStart start;
  std::array<float, 2> visible_origin{};
  std::array<float, 2> visible_size{};
  std::array<float, 4> box{};
  std::array<float, 2> press{};
};

enum class DragOutcome : std::uint8_t { Copied, Moved, Linked, Cancelled };

// The drag-out sessions begun on this thread, in order: no drag leaves a window here.
std::vector<DragOutStart>& started();
// Records the start and reports the outcome a session without a platform drag has: cancelled.
DragOutcome begin(DragOutStart start);

}  // namespace quarl::drag_out
