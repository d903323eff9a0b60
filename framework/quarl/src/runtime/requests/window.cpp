/*
 * Keeps the window's title, measures the height its content wants, and works out title-bar
 * geometry for headless runs. State is marked as changed only where a value differs, so repeating
 * a call with the same values asks for no new frame.
 */
#include "runtime/requests/window.h"

#include "runtime/state/window_requests.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "el/tx.h"
#include "quarl_layout/store.h"
#include "runtime/commit/measure.h"
#include "runtime/state/memo.h"
#include "runtime/state/window.h"

namespace quarl::runtime {
namespace window_requests {

void Title::set(std::string next) {
  if (title && *title == next) return;
  title = std::move(next);
  changed = true;
}

// Fills in a title only when none is set and leaves the changed flag alone.
void Title::start(std::string_view initial) {
  if (!title) title = std::string(initial);
}

}  // namespace window_requests

float measure_content_height(WindowState& w) {
  el::tx::Tx dropped;
  // The pass lays out into a store and memo cache of its own: a discard hands back the ones the
  // pass synced, and the window keeps what it laid out.
  quarl_layout::store::LayoutStore laid_out =
      std::exchange(w.layout.store, quarl_layout::store::LayoutStore::with_capacity(0));
  memo::MemoCache memos = std::exchange(w.layout.memo, memo::MemoCache{});
  commit::Measured pass = commit::measure_pass(w, dropped, commit::PassMode::Trial);
  // A pass without nodes falls back to the last known content height, or 0.
  const float height =
      pass.nodes.empty() ? w.layout.content_height.value_or(0) : pass.nodes.front().rect.h;
  // The discard has to run before the window's own store and memo cache are put back, as it still
  // works on those of the pass.
  commit::discard_measured(w, std::move(pass));
  w.layout.store = std::move(laid_out);
  w.layout.memo = std::move(memos);
  // Rounds up to whole device pixels: at scale 2, 100.3 becomes 200.6, then 201, so 100.5.
  // Subtracting 0.001 keeps a rounding error such as 200.0005 from costing a whole extra pixel.
  const float snapped = std::ceil(height * w.layout.scale - 0.001f) / w.layout.scale;
  return std::max(snapped, 1.0f);
}

tooling::Chrome headless_chrome(WindowState& w, const tooling::Chrome& given,
                                const std::optional<quarl::titlebar::TitleBar>& window,
                                bool no_chrome) {
  tooling::Chrome out = given;
  float reserved = 0;
  if (no_chrome || !window) {
    w.requests.chrome.reset();
  } else {
    w.requests.chrome = given;
    w.requests.window_titlebar = window;
    const quarl::titlebar::TitleBar bar = w.requests.titlebar_set.over(*window);
    reserved = bar.height;
    // Centres a height of 14 in the bar: 40 reserved gives y = 13, and a bar lower than 14 gives
    // 0. A positioned bar or a given position replaces this default.
    std::array<float, 2> at{16, std::round(std::max((reserved - 14) / 2, 0.0f))};
    if (bar.kind == quarl::titlebar::TitleBar::Kind::Positioned) {
      at = bar.position;
    } else if (given.position) {
      at = *given.position;
    }
    out = tooling::Chrome{at, true, true};
  }
  const float inset = no_chrome ? 0 : out.titlebar_inset();
  const quarl::titlebar::ChromeInsets insets{inset, 0, reserved};
  if (std::bit_cast<std::uint32_t>(inset) !=
      std::bit_cast<std::uint32_t>(w.requests.titlebar_inset)) {
    w.requests.titlebar_inset = inset;
    w.dirty = true;
  }
  if (insets.bits() != w.requests.chrome_insets.bits()) {
    w.requests.chrome_insets = insets;
    w.dirty = true;
  }
  // The caption's buttons start without the pointer over them.
  if (w.layout.caption.pointer != 0) {
    w.layout.caption.pointer = 0;
    w.dirty = true;
  }
  return out;
}

}  // namespace quarl::runtime
