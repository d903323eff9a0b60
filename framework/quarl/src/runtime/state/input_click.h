// The multi-click state of text inputs: pending steps, the last click, the drag and the anchor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/text_edit.h"
#include "text/engine/layout.h"

namespace quarl::runtime::input_click {

struct Step {
  enum class Kind : std::uint8_t { Press, ExtendingPress, Drag, CancelledDrag };
  Kind kind = Kind::Press;
  std::uint8_t count = 1;  // 1 to 3
};

struct Click {
  std::string key;
  double time = 0;
  std::array<float, 2> position{};
  std::uint8_t count = 0;
};

struct InputClick {
  std::vector<std::pair<std::string, Step>> pending;
  std::optional<Click> last;
  std::optional<std::string> drag;
  bool pressed = false;
  std::optional<std::array<std::size_t, 2>> anchor;
  std::uint8_t unit = 0;  // 0 position, 1 word, 2 line

  // Forgets the last click and the drag; pending drag steps become cancelled.
  void clear() {
    last.reset();
    drop_drag();
  }
  void clear_last() { last.reset(); }
  // Focus moved to `key`: a click or a drag in another input is forgotten, its drag steps
  // cancelled.
  void on_focus_change(const std::optional<std::string>& key) {
    if (last && last->key != key) last.reset();
    if (drag && drag != key) drop_drag();
  }
  // Forgets the drag; pending drag steps become cancelled.
  void drop_drag() {
    drag.reset();
    for (auto& [key, step] : pending) {
      if (step.kind == Step::Kind::Drag) step.kind = Step::Kind::CancelledDrag;
    }
  }
  // Forgets the drag and takes the pressed flag.
  bool end_press() {
    drag.reset();
    return std::exchange(pressed, false);
  }
};

// The model positions under a point in points: (caret, unit position). The unit position stays on
// the visual line clicked when the caret ends it. For single-line inputs and for x < 0, y is
// clamped into the layout's height.
std::pair<std::uint32_t, std::uint32_t> hit(const edit::TextEdit& edit,
                                            const text::engine::Layout& layout, float x, float y,
                                            float scale, bool single_line);

// The model range of the unit (0 position, 1 word, 2 line) at the hit, pills kept whole.
std::pair<std::uint32_t, std::uint32_t> unit_at(const edit::TextEdit& edit,
                                                std::pair<std::uint32_t, std::uint32_t> hit,
                                                std::uint8_t unit);

}  // namespace quarl::runtime::input_click
