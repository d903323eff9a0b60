/*
 * Translates the two variants of a placement request, screen first and then anchor, into one flat
 * Placement. Fields the chosen alternative does not use keep the Placement's defaults.
 */
#include "window/placement.h"

#include <type_traits>
#include <variant>

namespace quarl::window {

platform::macos::Placement placement_of(const windows::PlaceRequest& request) {
  using platform::macos::Placement;
  using Display = Placement::Display;
  Placement p;
  std::visit(
      [&p](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, windows::screen::Monitor>) {
          p.display = Display::Monitor;
          p.display_id = std::uint32_t(s.handle);
        } else if constexpr (std::is_same_v<S, windows::screen::Id>) {
          p.display = Display::Id;
          p.display_id = s.display;
        } else if constexpr (std::is_same_v<S, windows::screen::Pointer>) {
          p.display = Display::Pointer;
        } else {
          // An alternative added to the screen variant would compile into this branch and land on
          // the main display.
          p.display = Display::Main;
        }
      },
      request.screen);
  std::visit(
      [&p](const auto& anchor) {
        using A = std::decay_t<decltype(anchor)>;
        if constexpr (std::is_same_v<A, windows::anchor::Edge>) {
          p.mode = Placement::Mode::Edge;
          p.align = anchor.align == windows::HAlign::Start    ? Placement::Align::Left
                    : anchor.align == windows::HAlign::Centre ? Placement::Align::Centre
                                                              : Placement::Align::Right;
          p.from_bottom = anchor.side == windows::VSide::Bottom;
          // Here a is vertical and b horizontal, while in Rect mode a is x and b is y, so mode
          // must be read first. Margins of 10 across and 20 down give a = 20 and b = 10.
          p.a = anchor.margin_y;
          p.b = anchor.margin_x;
        } else if constexpr (std::is_same_v<A, windows::anchor::Rect>) {
          p.mode = Placement::Mode::Rect;
          p.a = anchor.x;
          p.b = anchor.y;
          p.size = {anchor.w, anchor.h};
        } else if constexpr (std::is_same_v<A, windows::anchor::Fill>) {
          p.mode = Placement::Mode::Fill;
        } else {
          // The side and both margins are left at their defaults here.
          p.mode = Placement::Mode::Edge;
          p.align = Placement::Align::Centre;
        }
      },
      request.anchor);
  return p;
}

}  // namespace quarl::window
