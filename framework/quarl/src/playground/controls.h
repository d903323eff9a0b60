// The playground's own state beside the application's: the filter field and the two column
// widths, and what its edges and stage-size menu make of a drag, a double press or a pick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/text_edit.h"
#include "playground_base/request.h"
#include "playground_base/widths.h"

namespace quarl::playground {

struct Controls {
  edit::TextEdit filter;
  std::shared_ptr<const std::function<void(float, float)>> store;
  float sidebar_w = widths::kSidebarDefault;
  float side_w = widths::kSideDefault;

  // Each width that is positive and finite, clamped to its limits and rounded to a whole point;
  // any other leaves its width as it was.
  void set_widths(float sidebar, float side);
  void save_widths() const;
};

namespace controls {

enum class Edge : std::uint8_t { Sidebar, Side };
enum class Phase : std::uint8_t { Down, Move, Up };

// One phase of a drag on an edge of a window `total` points wide: `offset` is the horizontal
// distance from the press, `start` the width at the press, kept by the caller between phases.
// The release saves, unless cancelled, which puts the start width back.
void drag_edge(Controls& controls, Edge edge, Phase phase, float offset, bool cancelled,
               float total, float& start);
// The default width back, saved (which removes its stored key).
void reset_edge(Controls& controls, Edge edge);

// The stage-size menu's items: "0" for the window, then each preset by its 1-based number.
std::vector<std::pair<std::string, std::string>> size_items(
    const std::vector<std::pair<std::string, std::pair<float, float>>>& sizes);
// The request a picked item asks for; nothing for a dismissed menu or an id that is no number.
std::optional<Request> size_pick(std::optional<std::string_view> id);

}  // namespace controls
}  // namespace quarl::playground
