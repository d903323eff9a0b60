// The story browser as the runtime holds it: an optional interface, present while it is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "playground/live.h"
#include "playground/request.h"
#include "playground/widths.h"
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
  // Performs the queued requests at `now` on the window's state; whether anything changed.
  virtual bool apply(AppState& state, double now) = 0;
  virtual bool open() const = 0;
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
  // What handlers get while it is attached: the state the story works on (by default the
  // application's), and beside it the playground's own.
  virtual states::States states(AppState& app) { return app.states(); }
  // The window's root while it is attached, `width` x `height` points; by default the
  // application's own view.
  virtual el::El view(AppState& app, View& app_view, ViewContext& cx, float width, float height);

  // The stored widths of the sidebar and the side column, points.
  virtual std::pair<float, float> widths() const {
    return {playground::widths::kSidebarDefault, playground::widths::kSideDefault};
  }
  // Hears which element holds focus; whether it changed since it was last seen.
  virtual bool see_focus(const std::optional<std::string>& key) {
    return std::exchange(seen_focus, key) != key;
  }
  // ---- What key routing asks of it ----
  // The story takes typed text before the application's key function.
  virtual bool typing(states::States&) { return false; }
  // The states the application's key function gets while it is open; none skips the function.
  virtual std::optional<states::States> key_state(states::States& st) { return std::as_const(st); }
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
  // The shortcut that opens and closes it; `no_toggle_key` leaves it to the window's menu.
  std::optional<shortcuts::parse::Shortcut> toggle_key;
  bool no_toggle_key = false;
  // The focus is on a side panel's slot: the stage holds the keyboard.
  bool stage_holds_keys = false;
  std::optional<std::string> seen_focus;
  Region region = Region::List;
  // Set while a key for the stage runs the ordinary routing.
  bool stage_keys = false;
  // The application's own time scale: taken from the runtime when the playground opens, given
  // back whenever the stage changes while it is open, so the stories' speeds never outlive them.
  float time_scale = 1;

  // The node index of the stage's root in the window's node list, kept by every commit while the
  // playground is open; window focus goes there.
  std::optional<std::uint32_t> stage_root;
  // The node index of the shown application's root, kept by every commit; 0 when there is none.
  std::uint32_t app_root = 0;
};

// The live story browser over the application's state type.
template <class A>
class LiveHost final : public Playground {
 public:
  std::vector<playground::Request>& requests() override { return live.requests; }
  bool apply(AppState& state, double now) override { return live.apply(state.as<A>(), now); }
  bool open() const override { return true; }
  bool continuous() const override { return false; }

  playground::live::Live<A> live;
};

}  // namespace quarl::runtime::playground_host
