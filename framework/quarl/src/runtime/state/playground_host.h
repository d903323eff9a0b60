// The story browser as the runtime holds it: an optional interface, present while attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "playground_base/request.h"
#include "playground_base/widths.h"
#include "runtime/state/app_state.h"
#include "shortcuts/parse.h"

namespace quarl::runtime::playground_host {

// The part of the open playground that holds the keyboard.
enum class Region : std::uint8_t { List, Stage, Side };

// What the list's navigation makes of a key.
namespace nav {
struct Nothing {};
struct Swallow {};
struct Ask {
  playground::Request request;
};
struct FocusSide {};
struct FocusStage {};
struct FocusFilter {};
struct ToList {};
struct Step {
  std::int32_t by = 0;
};
}  // namespace nav
using Nav = std::variant<nav::Nothing, nav::Swallow, nav::Ask, nav::FocusSide, nav::FocusStage,
                         nav::FocusFilter, nav::ToList, nav::Step>;

class Playground {
 public:
  virtual ~Playground() = default;
  // Requests queued during the frame, performed by `apply`.
  virtual std::vector<playground::Request>& requests() = 0;
  // Performs the queued requests at `now` on the window's state; whether it took any.
  virtual bool apply(AppState& state, double now) = 0;
  virtual bool open() const = 0;
  // The speed the runtime's time scale follows.
  virtual float speed() const = 0;
  // The current story needs continuous frames.
  virtual bool continuous() const = 0;
  // Whether the frame step runs it this frame: a staged story with steps pending or a stage frame
  // hook; without a staged story, the current page's scene asks for frames.
  virtual bool wants_frames() const { return false; }
  // At `now`: the staged story's due steps, then the stage's (or the page scene's) frame hook;
  // whether anything changed.
  virtual bool frame(AppState& state, double now, el::tx::Tx& tx) {
    (void)state, (void)now, (void)tx;
    return false;
  }
  // The key events the stage typed since the last call, bound for the staged story.
  virtual std::vector<edit::keys::KeyEvent> take_keys() { return {}; }
  // A key for the staged story; whether it took it.
  virtual bool route_stage_key(const edit::keys::KeyEvent&, bool /*repeat*/, el::tx::Tx&) {
    return false;
  }

  // The stored widths of the sidebar and the side column, points.
  virtual std::pair<float, float> widths() const {
    return {playground::widths::kSidebarDefault, playground::widths::kSideDefault};
  }
  // Hears which element holds focus; whether it changed since it was last seen.
  virtual bool see_focus(const std::optional<std::string>& key) {
    return std::exchange(focus, key) != key;
  }
  // The states element handlers get: the story's, beside the playground's own.
  virtual states::States states(AppState& app) { return app.states(); }
  // ---- What key routing asks of it ----
  // The story takes typed text before the application's key function.
  virtual bool typing(AppState&) { return false; }
  // The states the application's key function gets while it is attached; none skips the
  // function.
  virtual std::optional<states::States> key_state(AppState& app) { return app.states(); }
  // A key for the side panel; whether it took it.
  virtual bool side_key(const edit::keys::KeyEvent&, el::tx::Tx&) { return false; }
  // The list's answer to a key, the stage holding the keyboard or not, over the side column's
  // focus targets.
  virtual Nav nav(const edit::keys::KeyEvent&, bool /*stage*/,
                  const std::vector<std::string>& /*entries*/) {
    return nav::Nothing{};
  }
  // The first entry the filter shows, and the first that matches it.
  virtual std::optional<std::size_t> first_shown() const { return std::nullopt; }
  virtual std::optional<std::size_t> first_match() const { return std::nullopt; }

  // ---- What the runtime reads and writes of it: the browser's own fields ----
  // The shortcut that opens and closes it; `no_toggle_key` leaves it to the window's menu.
  std::optional<shortcuts::parse::Shortcut> toggle_key;
  bool no_toggle_key = false;
  // The focus is on a side panel's slot: the stage holds the keyboard.
  bool side_flag = false;
  // Set while a key is routed to the stage.
  bool stage_keys = false;
  // The focused key path as last seen.
  std::optional<std::string> focus;
  Region region = Region::List;
  // The node index of the shown application's root in the last committed frame.
  std::size_t app_root = 0;
  // The application's motion time scale, kept while the browser is open.
  float time_scale = 1;

  // The node index of the stage's root in the window's node list, kept by every commit while the
  // playground is open; window focus goes there.
  std::optional<std::uint32_t> stage_root;
};

}  // namespace quarl::runtime::playground_host
