/*
 * Turns edge drags, resets and size-menu picks into column widths and requests. A drag runs Down,
 * Move, Up with the same start variable: Move writes the width directly, and only an uncancelled
 * Up or a reset calls the store. Kept widths may exceed what the window has room for, so a drag
 * works from the pair clamp_pair returns.
 */
#include "playground/controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text.h"

namespace quarl::playground {
namespace {

void set_one(float& field, float value, float lo, float hi) {
  // Written as a negation so that NaN is refused along with zero and negatives.
  if (!(value > 0) || !std::isfinite(value)) return;
  field = std::round(std::clamp(value, lo, hi));
}

std::string shortest(float value) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return {buf, end};
}

}  // namespace

void Controls::set_widths(float sidebar, float side) {
  set_one(sidebar_w, sidebar, widths::kSidebarMin, widths::kSidebarMax);
  set_one(side_w, side, widths::kSideMin, widths::kSideMax);
}

void Controls::save_widths() const {
  // Both the pointer and the function it holds may be empty; then the widths are simply not saved.
  if (store && *store) (*store)(sidebar_w, side_w);
}

namespace controls {

void drag_edge(Controls& controls, Edge edge, Phase phase, float offset, bool cancelled,
               float total, float& start) {
  using namespace widths;
  const bool sidebar = edge == Edge::Sidebar;
  float& width = sidebar ? controls.sidebar_w : controls.side_w;
  const auto [shown_sidebar, shown_side] = clamp_pair(controls.sidebar_w, controls.side_w, total);
  switch (phase) {
    case Phase::Down:
      // The drag starts from the width on screen, which may differ from the kept one, so the edge
      // does not jump at the first move.
      start = sidebar ? shown_sidebar : shown_side;
      return;
    case Phase::Move: {
      // What the other column, the stage and the edges leave over. Clamping it to at least the
      // minimum keeps the bounds of the clamp below in order, even in a very narrow window.
      const float limit =
          sidebar ? std::clamp(total - shown_side - kStageMin - kEdges, kSidebarMin, kSidebarMax)
                  : std::clamp(total - shown_sidebar - kStageMin - kEdges, kSideMin, kSideMax);
      // Dragging the side column's edge left widens it.
      const float wanted = sidebar ? start + offset : start - offset;
      width = std::round(std::clamp(wanted, sidebar ? kSidebarMin : kSideMin, limit));
      return;
    }
    case Phase::Up:
      if (cancelled) {
        width = start;
      } else {
        controls.save_widths();
      }
      return;
  }
}

void reset_edge(Controls& controls, Edge edge) {
  if (edge == Edge::Sidebar) {
    controls.sidebar_w = widths::kSidebarDefault;
  } else {
    controls.side_w = widths::kSideDefault;
  }
  controls.save_widths();
}

std::vector<std::pair<std::string, std::string>> size_items(
    const std::vector<std::pair<std::string, std::pair<float, float>>>& sizes) {
  std::vector<std::pair<std::string, std::string>> out{{"0", "Window"}};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto& [label, size] = sizes[i];
    // The first preset, say "Phone" at 390 by 844, becomes id "1" with the text "Phone  390×844".
    out.emplace_back(std::to_string(i + 1),
                     label + "  " + shortest(size.first) + "\u00d7" + shortest(size.second));
  }
  return out;
}

std::optional<Request> size_pick(std::optional<std::string_view> id) {
  if (!id) return std::nullopt;
  const std::optional<std::uint64_t> value = oculet::text::parse_u64(*id);
  if (!value) return std::nullopt;
  return Request{request::Size{*value}};
}

}  // namespace controls
}  // namespace quarl::playground
