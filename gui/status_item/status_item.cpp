/*
 * Turns the hub's state into the tray item's picture and words, and a click on the item into a
 * place for the panel. State changes and clicks may come from other threads; they are posted to
 * the main queue, where the item is updated and the click handler called. The shared globals are
 * read under one mutex and copied out, so neither item nor handler is called with it held. A
 * click's position becomes an anchor in points, and the anchor becomes the panel's inset from the
 * screen's right edge.
 */
#include "status_item/status_item.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <utility>

#include "main_queue/main_queue.h"
#include "menu_icon/menu_icon.h"

namespace oculet_mcp_gui::status_item {

namespace {

// 180 is half the panel's width of 360, so the panel is centred under the item; 368 keeps its
// left edge 8 points inside the screen.
constexpr float kHalfPanel = 180;
constexpr float kPanelAndMargin = 368;
constexpr float kMargin = 8;
constexpr float kNoAnchorInset = 10;
constexpr float kBelowTop = 6;

// Set once by install, read by clicks; the item and the screens change under the same lock.
struct Globals {
  std::mutex mutex;
  OnClick on_click;
  std::shared_ptr<Item> item;
  std::vector<quarl::windows::Display> displays;
};

Globals& globals() {
  static Globals g;
  return g;
}

// Returns a copy so the handler runs without the lock; the mutex isn't recursive, and a handler
// that led back to set_displays would block on it.
OnClick on_click() {
  const std::lock_guard lock(globals().mutex);
  return globals().on_click;
}

std::shared_ptr<Item> item() {
  const std::lock_guard lock(globals().mutex);
  return globals().item;
}

}  // namespace

std::string text(std::size_t apps, bool running) {
  if (!running) return "Oculet: hub off";
  if (apps == 0) return "Oculet: no apps connected";
  if (apps == 1) return "Oculet: 1 app connected";
  return fmt::format("Oculet: {} apps connected", apps);
}

std::uint8_t icon_state(std::size_t apps, bool running) {
  if (!running) return 0;
  return apps == 0 ? 1 : 2;
}

std::vector<Pixmap> pixmaps(std::uint8_t state) {
  std::vector<Pixmap> out;
  for (const std::int32_t px : {22, 44}) {
    const std::vector<std::uint8_t> coverage = menu_icon::mask(state, std::uint32_t(px));
    // A mask of the wrong size gives up both pictures, since the loop below relies on one coverage
    // byte per pixel.
    if (coverage.size() != std::size_t(px) * std::size_t(px)) return {};
    Pixmap p{px, px, std::vector<std::uint8_t>(coverage.size() * 4)};
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      // Coverage goes into the alpha byte, which comes first, and the colour stays white: 0x80
      // becomes 80 FF FF FF.
      p.argb[4 * i] = coverage[i];
      p.argb[4 * i + 1] = p.argb[4 * i + 2] = p.argb[4 * i + 3] = 0xff;
    }
    out.push_back(std::move(p));
  }
  return out;
}

void install(std::shared_ptr<Item> installed, OnClick handler) {
  {
    const std::lock_guard lock(globals().mutex);
    if (!globals().on_click) globals().on_click = std::move(handler);
  }
  main_queue::post([installed = std::move(installed)] {
    // The hub-off state is drawn before the item is published, so it can't overwrite one from
    // set_state.
    apply(*installed, 0, false);
    {
      const std::lock_guard lock(globals().mutex);
      globals().item = installed;
    }
    if (OnClick f = on_click()) f(std::nullopt, false);
  });
}

void set_state(std::size_t apps, bool running) {
  main_queue::post([apps, running] {
    // The item is looked up when the block runs; a state whose block runs before the install is
    // dropped.
    if (std::shared_ptr<Item> i = item()) apply(*i, apps, running);
  });
}

void apply(Item& target, std::size_t apps, bool running) {
  const std::string words = text(apps, running);
  if (!target.has_button()) return;
  // When the picture can't be shown, the title stands in for it.
  if (!target.set_image(pixmaps(icon_state(apps, running)), words)) target.set_title("Oculet");
  target.set_tooltip(words);
}

void set_displays(std::vector<quarl::windows::Display> displays) {
  const std::lock_guard lock(globals().mutex);
  globals().displays = std::move(displays);
}

std::optional<Anchor> anchor_at(std::int64_t x, std::int64_t y,
                                const std::vector<quarl::windows::Display>& displays) {
  if (x == 0 && y == 0) return std::nullopt;
  for (const quarl::windows::Display& d : displays) {
    const std::int64_t left = d.position[0], top = d.position[1];
    const std::int64_t right = left + d.size[0], bottom = top + d.size[1];
    // Right and bottom edges are exclusive, so a click on the border of two adjoining screens
    // belongs to just one.
    if (d.size[0] == 0 || x < left || x >= right || y < top || y >= bottom) continue;
    const double scale = d.scale > 0 ? d.scale : 1;
    // On a screen at 0, 2880 pixels wide with scale 2, a click at x = 2600 gives 140 points from
    // the right and a width of 1440.
    return Anchor{float(double(right - x) / scale), float(double(d.size[0]) / scale)};
  }
  return std::nullopt;
}

void clicked(std::int64_t x, std::int64_t y) {
  main_queue::post([x, y] {
    std::vector<quarl::windows::Display> displays;
    {
      const std::lock_guard lock(globals().mutex);
      // The copy's scope must end before on_click, which takes the same mutex.
      displays = globals().displays;
    }
    if (OnClick f = on_click()) f(anchor_at(x, y, displays), true);
  });
}

float right_inset(const std::optional<Anchor>& anchor) {
  if (!anchor) return kNoAnchorInset;
  // On a 1440-point screen, 500 from the right gives 320, and 1430 is held to 1072, leaving 8 on
  // the left. At 140 the result is -40, which the margin below lifts to 8; on a very narrow screen
  // the right margin wins too.
  const float inset =
      std::fmin(anchor->from_right - kHalfPanel, anchor->screen_width - kPanelAndMargin);
  return std::fmax(inset, kMargin);
}

quarl::windows::PlaceRequest placement(const std::optional<Anchor>& anchor) {
  using namespace quarl::windows;
  return PlaceRequest::make(screen::Pointer{},
                            anchor::Edge{HAlign::End, VSide::Top, right_inset(anchor), kBelowTop});
}

}  // namespace oculet_mcp_gui::status_item
