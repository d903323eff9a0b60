// A panel app's window run headless through the runtime in virtual time: the app as `main` makes
// it, the panel's clock reading the runtime's, the updates workers queue run as the loop runs
// them, and presses landing on keyed elements.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "el/tx.h"
#include "headless/window.h"
#include "panel.h"
#include "quarl_test/drive.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "tooling/args/args.h"

namespace gui_test {

class PanelWindow {
 public:
  // The panel's clock at the runtime's 0.
  static constexpr std::chrono::steady_clock::time_point kOrigin{};

  // The panel app of that form, its state made by its own factory and then given the runtime's
  // clock, the wall clock and `setup`.
  explicit PanelWindow(bool window, std::chrono::system_clock::time_point wall,
                       const std::function<void(oculet_mcp_gui::Panel&)>& setup = {},
                       bool dark = false)
      : built_(build(window, dark)), rt(quarl_test::drive::of(*built_.runtime)) {
    // No steady time passes between frames: the panel's clock is the runtime's.
    state().steady = [] { return kOrigin; };
    state().frame_read = kOrigin;
    state().wall = [wall] { return wall; };
    if (setup) setup(state());
    frames(0.05);
  }
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  oculet_mcp_gui::Panel& state() { return quarl_test::drive::app<oculet_mcp_gui::Panel>(rt); }
  quarl::app::AppHandle<oculet_mcp_gui::Panel> handle() const {
    return quarl::app::AppHandle<oculet_mcp_gui::Panel>(built_.shared);
  }

  // Runs what was queued, then frames of 0.05 s until `seconds` of virtual time have passed.
  void frames(double seconds) {
    drain();
    for (double left = seconds; left > 1e-9; left -= 0.05) {
      quarl::runtime::frame(rt, std::min(left, 0.05));
      drain();
    }
  }
  // The runtime's clock reaches `at` seconds.
  void until(double at) {
    if (at > quarl_test::drive::clock(rt)) frames(at - quarl_test::drive::clock(rt));
  }
  // The state changed outside a handler: the view runs again.
  void rebuild() {
    quarl_test::drive::mark_dirty(rt);
    frames(0.05);
  }

  const quarl::runtime::types::Node* find(std::string_view key) const {
    const std::optional<std::uint32_t> i = quarl_test::drive::node(rt, key);
    return i ? &quarl_test::drive::nodes(rt)[*i] : nullptr;
  }
  bool has(std::string_view key) const { return find(key) != nullptr; }
  // The element and its descendants, in node order; none without the element.
  std::vector<std::uint32_t> under(std::string_view key) const {
    std::vector<std::uint32_t> out;
    const std::optional<std::uint32_t> top = quarl_test::drive::node(rt, key);
    if (!top) return out;
    for (std::uint32_t i = *top; i < quarl_test::drive::nodes(rt).size(); ++i)
      if (i == *top || inside(i, *top)) out.push_back(i);
    return out;
  }
  // Every text of the element and its descendants, in node order.
  std::vector<std::string> texts(std::string_view key) const {
    std::vector<std::string> out;
    for (const std::uint32_t i : under(key))
      if (quarl_test::drive::nodes(rt)[i].text)
        out.emplace_back((**quarl_test::drive::nodes(rt)[i].text).content.view());
    return out;
  }
  // The ids of the icons drawn in the element, in node order.
  std::vector<std::string> icons(std::string_view key) const {
    std::vector<std::string> out;
    for (const std::uint32_t i : under(key)) {
      const auto& visual = quarl_test::drive::nodes(rt)[i].paint.visual;
      if (visual.is_some() && visual->icon) out.emplace_back(visual->icon->id);
    }
    return out;
  }
  std::string label(std::string_view key) const {
    const quarl::runtime::types::Node* n = find(key);
    return n && n->cold->label ? *n->cold->label : std::string();
  }
  // A click at the element's centre once what moves has settled; false when there is no such
  // element.
  bool press(std::string_view key) {
    frames(0.5);
    const quarl::runtime::types::Node* n = find(key);
    if (!n) return false;
    const float x = n->rect.x + n->rect.w / 2, y = n->rect.y + n->rect.h / 2;
    quarl::runtime::move_pointer(rt, x, y, true);
    frames(0.05);
    quarl::runtime::pointer_down(rt, x, y);
    frames(0.05);
    quarl::runtime::pointer_up(rt, x, y);
    frames(0.05);
    return true;
  }

 private:
  static quarl::tooling::headless::Built build(bool window, bool dark) {
    quarl::tooling::headless::WindowOf<oculet_mcp_gui::Panel> of(
        std::make_shared<quarl::app::App<oculet_mcp_gui::Panel>>(
            oculet_mcp_gui::panel_app(window)));
    quarl::tooling::args::Args args;
    if (!dark) args.theme = "light";
    // Tall enough for the longest panel: presses land only inside the window.
    return of.build(args, {360, 900}, 1);
  }
  bool inside(std::uint32_t i, std::uint32_t top) const {
    for (std::optional<std::uint32_t> at = quarl_test::drive::nodes(rt)[i].parent; at;
         at = quarl_test::drive::nodes(rt)[*at].parent)
      if (*at == top) return true;
    return false;
  }
  void drain() {
    for (quarl::app::Update& update : built_.shared->take_updates())
      quarl::runtime::transaction::update_if(
          rt,
          [&update](quarl::runtime::AppState& s, quarl::el::tx::Tx& tx) { return update(s, tx); });
  }

  quarl::tooling::headless::Built built_;

 public:
  quarl::runtime::WindowState& rt;
};

}  // namespace gui_test
