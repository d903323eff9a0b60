// The app's item in the desktop's tray: its picture and tooltip tell the hub's state, and a click
// drops the panel under it or hides it when it is shown. Everything that touches the item runs
// through the main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared.h"
#include "windows/options.h"

namespace oculet_mcp_gui::status_item {

// Where the item sits at a click: the distance in points from the click to the right edge of the
// screen that holds it, and that screen's width in points.
struct Anchor {
  float from_right = 0;
  float screen_width = 0;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// (anchor, clicked): clicked is false for the call made when the item is installed.
using OnClick = std::function<void(std::optional<Anchor>, bool)>;

// One picture of the item at one size: ARGB32 pixels in network byte order, rows from the top.
struct Pixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
  friend bool operator==(const Pixmap&, const Pixmap&) = default;
};

// The tray's side of the item.
class Item {
 public:
  virtual ~Item() = default;
  // Without a button the item shows nothing and cannot be clicked.
  virtual bool has_button() = 0;
  // The picture, with its accessibility description; false when it cannot be shown.
  virtual bool set_image(std::vector<Pixmap> pixmaps, std::string_view description) = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void set_tooltip(std::string_view text) = 0;
};

// The item's words for the hub's state, and the icon state (0 hub off, 1 no apps, 2 apps).
std::string text(std::size_t apps, bool running);
std::uint8_t icon_state(std::size_t apps, bool running);

// The icon at the tray's two sizes, 22 and 44 pixels: white at the icon's coverage.
std::vector<Pixmap> pixmaps(std::uint8_t state);

// Stores `on_click` (only the first call does) and posts the install of `item`: the hub-off
// picture, then the item is the one set_state and clicks reach.
void install(std::shared_ptr<Item> item, OnClick on_click);
// Posts a block that shows the state on the installed item, if any.
void set_state(std::size_t apps, bool running);
// Main thread: picture, description and tooltip for the state.
void apply(Item& item, std::size_t apps, bool running);

// The screens clicks are placed on, as the window factory was given them.
void set_displays(std::vector<quarl::windows::Display> displays);
// The anchor of a click at (x, y), in the screens' pixels: none at (0, 0) (the tray does not
// say) or off every screen.
std::optional<Anchor> anchor_at(std::int64_t x, std::int64_t y,
                                const std::vector<quarl::windows::Display>& displays);
// The tray's click at (x, y): posts the click handler's call with its anchor.
void clicked(std::int64_t x, std::int64_t y);

// The panel's inset from the screen's right edge: centred under the item, 8 points inside both
// edges; 10 without an anchor.
float right_inset(const std::optional<Anchor>& anchor);
// On the screen under the pointer, at the right inset, 6 points below the top.
quarl::windows::PlaceRequest placement(const std::optional<Anchor>& anchor);

// The click handler over the panel's handle: hides the panel when it is shown, else places,
// shows and focuses it.
template <class S>
OnClick click_handler(quarl::app::AppHandle<S> panel) {
  return [panel](std::optional<Anchor> anchor, bool clicked) mutable {
    if (!clicked) return;
    if (panel.shared()->window_visible.load()) {
      panel.hide();
      return;
    }
    panel.place(placement(anchor));
    panel.show();
    panel.focus();
  };
}

}  // namespace oculet_mcp_gui::status_item
