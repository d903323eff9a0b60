/*
 * Turns each scripted event into calls on the windows it concerns. A point is resolved first, then
 * a window is chosen by hit test, by key window or by a walk down the stack, and it receives
 * coordinates local to its own snapped origin. Windows hand back raise and focus wishes, which are
 * collected in passes and turned into changes of stacking and focus. The stack, focus, hover,
 * capture and drag state all hold indices into the member list, so that list must keep its order
 * and length.
 */
#include "headless/desktop/desk.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "common/json.h"
#include "quarl_base/numeric.h"
#include "tooling/args/args.h"

namespace quarl::desktop {
namespace {

template <class E>
bool is(const event::Event& e) {
  return std::holds_alternative<E>(e);
}

std::string quoted(std::string_view text) {
  std::string out;
  oculet::json::dump_string(out, text);
  return out;
}

}  // namespace

Desk::Desk(std::vector<std::unique_ptr<window::Member>> list, Point at, float device_scale)
    : members(std::move(list)), origin(at), scale(device_scale) {
  for (std::size_t i = 0; i < members.size(); ++i) stack.push_back(i);
  // On-top members move to the end, which is the top, and the stable sort keeps member order
  // inside both groups: if only member 1 of 0, 1, 2 is on top, the stack becomes 0, 2, 1.
  std::stable_sort(stack.begin(), stack.end(), [&](std::size_t a, std::size_t b) {
    return !members[a]->on_top() && members[b]->on_top();
  });
}

Point Desk::snapped_origin(std::size_t i) const {
  // Rounds the offset in device pixels and converts back: at scale 2, 10.3 points are 20.6 pixels,
  // which round to 21 and give 10.5 points. Hit tests, local input and found elements share this
  // corner, so they agree with each other.
  const window::Frame f = members[i]->frame();
  return {round_half_away((f.x - origin[0]) * scale) / scale,
          round_half_away((f.y - origin[1]) * scale) / scale};
}

std::optional<std::size_t> Desk::hit(float x, float y) const {
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const window::Member& m = *members[*it];
    // A click-through window is passed over, so the point falls to whatever lies beneath it.
    if (!m.visible() || m.click_through()) continue;
    const Point o = snapped_origin(*it);
    const window::Frame f = m.frame();
    if (o[0] <= x && x < o[0] + f.w && o[1] <= y && y < o[1] + f.h) return *it;
  }
  return std::nullopt;
}

void Desk::front(std::size_t i) {
  // Sorting again after the append lets an ordinary window rise only to just below the on-top
  // group: from 0, 2, 1 with 1 on top, raising 0 gives 2, 0, 1.
  std::erase(stack, i);
  stack.push_back(i);
  std::stable_sort(stack.begin(), stack.end(), [&](std::size_t a, std::size_t b) {
    return !members[a]->on_top() && members[b]->on_top();
  });
}

bool Desk::can_focus(std::size_t i) const {
  return members[i]->visible() && !members[i]->click_through();
}

// Makes `i` the key window of an active desk, blurring the one before.
void Desk::blur_and_focus(std::size_t i) {
  // A further press in the key window must not announce focus twice. On an inactive desk the same
  // member does go on, because it was told it lost focus.
  if (focused == i && active) return;
  // While the desk is inactive the old key window has already had its focus(false), so it gets no
  // second one.
  if (active && focused && *focused != i) members[*focused]->focus(false);
  members[i]->focus(true);
  focused = i;
  active = true;
}

void Desk::apply(std::size_t i, window::Answer answer) {
  // Raising and focusing are judged separately: a visible click-through window may be raised but
  // never becomes the key window.
  if (answer.raise && members[i]->visible()) front(i);
  if (answer.focus && can_focus(i)) blur_and_focus(i);
}

void Desk::refocus() {
  if (focused && can_focus(*focused)) return;
  std::optional<std::size_t> next;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (can_focus(*it)) {
      next = *it;
      break;
    }
  // An inactive desk only records the new choice; that window hears focus(true) once an AppFocus
  // event or a press activates the desk.
  if (active) {
    if (focused) members[*focused]->focus(false);
    if (next) members[*next]->focus(true);
  }
  focused = next;
}

void Desk::drain(const displays::VirtualDesktop& desktop, double t) {
  for (int pass = 1;; ++pass) {
    // Answering one member's request can leave another with a new one, so whole passes repeat
    // until no member has anything pending.
    for (std::size_t i = 0; i < members.size(); ++i) apply(i, members[i]->drain(desktop, t));
    refocus();
    // A window hidden during the pass gives up hover and capture, so the next move or release is
    // hit-tested again.
    if (hover && !members[*hover]->visible()) hover.reset();
    if (capture && !members[*capture]->visible()) capture.reset();
    if (std::none_of(members.begin(), members.end(), [](auto& m) { return m->pending(); })) return;
    // Tested after the work, so the last allowed pass still runs in full. Windows that keep
    // prompting each other then cost a message instead of an endless loop.
    if (pass == kDeskPasses) {
      std::fprintf(stderr,
                   "quarl: windows still made requests of each other after %d passes at t = %.3f; "
                   "the rest wait a frame\n",
                   kDeskPasses, t);
      return;
    }
  }
}

std::optional<Point> Desk::find(std::string_view key) const {
  const auto at = [&](std::size_t i) -> std::optional<Point> {
    if (!members[i]->visible()) return std::nullopt;
    const std::optional<std::array<float, 2>> p = members[i]->find(key);
    if (!p) return std::nullopt;
    const Point o = snapped_origin(i);
    return Point{(*p)[0] + o[0], (*p)[1] + o[1]};
  };
  // The key window is asked first, so a key that occurs in several windows resolves there before
  // the topmost other one.
  if (focused)
    if (std::optional<Point> p = at(*focused)) return p;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (*it != focused)
      if (std::optional<Point> p = at(*it)) return p;
  return std::nullopt;
}

std::vector<platform::reopen::Candidate> Desk::reopen() const {
  std::vector<platform::reopen::Candidate> out;
  // Hidden members are included too, since run_reopen uses a candidate's index as the member's
  // index.
  for (const auto& m : members) out.push_back(m->reopen_candidate());
  return out;
}

Snapshot Desk::snapshot(std::size_t i) const {
  const window::Frame f = members[i]->frame();
  return Snapshot{std::string(members[i]->key()),
                  {f.x - origin[0], f.y - origin[1], f.w, f.h},
                  members[i]->visible(),
                  active && focused == i};
}

Point Desk::target_point(const Routed& routed) const {
  if (const auto* p = std::get_if<Point>(&routed.target)) return *p;
  if (const auto* key = std::get_if<std::string>(&routed.target)) {
    if (std::optional<Point> p = find(*key)) return *p;
    tooling::args::die("script: no element with key " + quoted(*key) + " in a visible window");
  }
  const event::Event& e = routed.event;
  // Without a target these act where the pointer last was in the hovered window, or at the desk's
  // corner when there is no such point.
  if (is<event::Scroll>(e) || is<event::Fling>(e) || is<event::Canvas>(e)) {
    if (hover)
      if (std::optional<std::array<float, 2>> p = members[*hover]->pointer()) {
        const Point o = snapped_origin(*hover);
        return {(*p)[0] + o[0], (*p)[1] + o[1]};
      }
    return {0, 0};
  }
  // After a press at (40, 30), an offset of (5, 0) gives (45, 30).
  return {last_press[0] + routed.offset[0], last_press[1] + routed.offset[1]};
}

void Desk::pointer_event(const Point& at, const event::Event& e) {
  const bool move = is<event::Move>(e);
  const bool press = is<event::Press>(e);
  const bool release = is<event::Release>(e);
  // Moves and releases follow the window that took the press, even after the pointer has left it.
  // A press is hit-tested every time.
  const bool captured = (move || release) && capture;
  const std::optional<std::size_t> target = captured ? capture : hit(at[0], at[1]);
  // Hover stays as it was during a capture, and a release alone does not change it.
  if ((move || press) && !captured && target != hover) {
    if (hover) members[*hover]->leave();
    hover = target;
  }
  if (press) {
    // Assigned even when nothing was hit, so a press on the empty desktop drops an earlier
    // capture.
    capture = target;
    if (target) {
      front(*target);
      blur_and_focus(*target);
    } else {
      // The empty desktop deactivates the app but leaves `focused` set, so a later AppFocus
      // returns focus to the same window.
      if (active && focused) members[*focused]->focus(false);
      active = false;
    }
  }
  // The target was fixed above, so the capturing window still receives this release.
  if (release) capture.reset();
  if (target) {
    const Point o = snapped_origin(*target);
    members[*target]->input({at[0] - o[0], at[1] - o[1]}, e);
  }
}

void Desk::file_drag(const Point& at, const event::FileDrag& drag) {
  // A Leave goes to the window last dragged over, whatever lies at the point now.
  const std::optional<std::size_t> target =
      drag.phase == event::DragPhase::Leave ? drag_hover : hit(at[0], at[1]);
  const auto local = [&](std::size_t i) {
    const Point o = snapped_origin(i);
    return std::array<float, 2>{at[0] - o[0], at[1] - o[1]};
  };
  // When the drag crosses into another window or off all of them, the old one gets a Leave without
  // paths before the new one hears anything.
  if (drag_hover && target != drag_hover)
    members[*drag_hover]->input(local(*drag_hover), event::FileDrag{event::DragPhase::Leave, {}});
  drag_hover = drag.phase == event::DragPhase::Over ? target : std::nullopt;
  if (target) members[*target]->input(local(*target), drag);
}

void Desk::run_reopen(const displays::VirtualDesktop& desktop, double t, bool accessory) {
  std::vector<platform::reopen::Candidate> candidates = reopen();
  const bool has_visible = std::any_of(candidates.begin(), candidates.end(),
                                       [](const auto& c) { return c.regular && c.shown; });
  bool handled = false;
  // The hook stands left of `||` so that every member's hook runs; the other order would stop
  // calling them after the first that handled it.
  for (auto& m : members) handled = m->reopen_hook(has_visible) || handled;
  if (handled || accessory) return;
  // The hooks may have left requests, so these are settled and the candidates read afresh before a
  // window is chosen.
  drain(desktop, t);
  candidates = reopen();
  std::optional<std::size_t> chosen;
  const auto first = [&](auto&& pred) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].regular && pred(candidates[i])) return i;
    return std::nullopt;
  };
  if (first([](const auto& c) { return c.shown; })) return;
  // Preference runs from the first minimized window, through the one hidden last, to the first
  // that keeps the loop. On equal stamps `>=` takes the later member: 3, 7, 7 picks the third.
  chosen = first([](const auto& c) { return c.minimized; });
  if (!chosen) {
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].regular && candidates[i].hidden_stamp &&
          (!chosen || *candidates[i].hidden_stamp >= *candidates[*chosen].hidden_stamp))
        chosen = i;
  }
  if (!chosen) chosen = first([](const auto& c) { return c.keeps_loop; });
  if (chosen) apply(*chosen, members[*chosen]->reopen());
}

std::size_t Desk::answer_target(bool (window::Member::*open)() const, std::size_t selected) const {
  if (focused && ((*members[*focused]).*open)()) return *focused;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (((*members[*it]).*open)()) return *it;
  // With nothing open, the answer still goes to some window, whose own error then ends the run.
  // `selected` must be a valid member index.
  return focused.value_or(selected);
}

std::optional<std::string> Desk::first_taker(
    const std::function<std::expected<void, std::string>(window::Member&)>& offer) {
  // Only the earliest refusal is kept, so the key window's reason wins when there is one. With no
  // members the result is an empty string, which still differs from nullopt, the sign that a
  // member took the command.
  std::optional<std::string> first_error;
  const auto attempt = [&](std::size_t i) {
    auto done = offer(*members[i]);
    if (!done && !first_error) first_error = done.error();
    return done.has_value();
  };
  if (focused && attempt(*focused)) return std::nullopt;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (*it != focused && attempt(*it)) return std::nullopt;
  return first_error.value_or("");
}

void Desk::route(const Routed& routed, const displays::VirtualDesktop& desktop, double t,
                 bool accessory, std::size_t selected) {
  const event::Event& e = routed.event;
  const Point at = target_point(routed);
  // Stored after the target is resolved, so a press without a target is itself offset from the
  // press before it.
  if (is<event::Press>(e)) last_press = at;
  std::visit(
      [&](const auto& ev) {
        using E = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<E, event::Mark>) {
        } else if constexpr (std::is_same_v<E, event::AppFocus>) {
          // Only a change of state is passed on, so repeated AppFocus events do not repeat the
          // focus call.
          if (focused && active != ev.active) members[*focused]->focus(ev.active);
          active = ev.active;
        } else if constexpr (std::is_same_v<E, event::Reopen>) {
          run_reopen(desktop, t, accessory);
        } else if constexpr (std::is_same_v<E, event::Menu>) {
          if (auto error = first_taker([&](window::Member& m) { return m.menu(ev.item); }))
            tooling::args::die("script menu: " + *error);
        } else if constexpr (std::is_same_v<E, event::PopupAnswer>) {
          // Without members there is no index that answer_target could return.
          if (members.empty()) return;
          const std::size_t i = answer_target(&window::Member::popup_open, selected);
          if (auto done = members[i]->resolve_popup(ev.item); !done)
            tooling::args::die("script pop-up menu: " + done.error());
        } else if constexpr (std::is_same_v<E, event::FileAnswer>) {
          if (members.empty()) return;
          const std::size_t i = answer_target(&window::Member::file_dialog_open, selected);
          if (auto done = members[i]->resolve_file_dialog(ev.path); !done)
            tooling::args::die("script file dialog: " + done.error().message);
        } else if constexpr (std::is_same_v<E, event::Shortcut>) {
          if (auto error = first_taker([&](window::Member& m) { return m.shortcut(ev.chord); }))
            tooling::args::die("script shortcut: " + *error);
        } else if constexpr (std::is_same_v<E, event::Physical> || std::is_same_v<E, event::Key> ||
                             std::is_same_v<E, event::KeyUp> || std::is_same_v<E, event::Paste>) {
          // Keyboard input and pastes are dropped when no window is key.
          if (!active || !focused) return;
          const Point o = snapped_origin(*focused);
          members[*focused]->input({at[0] - o[0], at[1] - o[1]}, e);
        } else if constexpr (std::is_same_v<E, event::FileDrag>) {
          file_drag(at, ev);
        } else {
          // Move, Press, Release, Scroll, Fling and Canvas arrive here.
          pointer_event(at, e);
        }
      },
      e);
}

}  // namespace quarl::desktop
