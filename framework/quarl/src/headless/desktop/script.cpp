/*
 * Turns the script's tooling events into timed events that the desk can route. script_of loads the
 * value and passes each event through routed, which sets the target and leaves the payload to
 * event_of. Kinds without a desk event of their own travel whole, as canvas events. The
 * process-wide pointer through which the run is reached is kept here too.
 */
#include "headless/desktop/script.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "headless/input.h"
#include "shortcuts/physical.h"

namespace quarl::desktop {
namespace {

edit::keys::KeyEvent mods_only(const tooling::Mods& mods) {
  // The key is left empty because only the modifiers count; key_event does their conversion.
  return tooling::key_event(edit::keys::Key::typed(""), mods);
}

event::Event event_of(const tooling::Kind& kind) {
  namespace k = tooling::kind;
  // The branches are chosen at compile time for each kind. A new kind without its own branch still
  // compiles and falls through to the canvas event at the end.
  return std::visit(
      [&](const auto& e) -> event::Event {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, k::Mark>)
          return event::Mark{e.name};
        else if constexpr (std::is_same_v<E, k::Focus>)
          return event::AppFocus{e.focused};
        else if constexpr (std::is_same_v<E, k::Reopen>)
          return event::Reopen{};
        else if constexpr (std::is_same_v<E, k::Menu>)
          return event::Menu{e.item};
        else if constexpr (std::is_same_v<E, k::PopupAnswer>)
          return event::PopupAnswer{e.item};
        else if constexpr (std::is_same_v<E, k::FileDialogAnswer>)
          return event::FileAnswer{e.path};
        else if constexpr (std::is_same_v<E, k::Physical>) {
          // Escape goes by name and other keys by their code in decimal, so code 12 becomes "12".
          // A change of held modifiers has no key: its name is empty and it counts as not pressed.
          if (const auto* t = std::get_if<tooling::KeyTransition>(&e.change))
            return event::Physical{
                t->code == shortcuts::physical::kEscape ? "Escape" : std::to_string(t->code),
                t->pressed, mods_only(t->mods)};
          return event::Physical{"", false, mods_only(std::get<tooling::HeldMods>(e.change).mods)};
        } else if constexpr (std::is_same_v<E, k::Shortcut>)
          return event::Shortcut{e.chord.text()};
        else if constexpr (std::is_same_v<E, k::Move>)
          return event::Move{};
        else if constexpr (std::is_same_v<E, k::Down>)
          return event::Press{event::Button::Primary};
        else if constexpr (std::is_same_v<E, k::Up>)
          return event::Release{event::Button::Primary};
        else if constexpr (std::is_same_v<E, k::SecondaryDown>)
          return event::Press{event::Button::Secondary};
        else if constexpr (std::is_same_v<E, k::SecondaryUp>)
          return event::Release{event::Button::Secondary};
        else if constexpr (std::is_same_v<E, k::Key>)
          return event::Key{tooling::window_key_event(e.key, e.mods), e.repeat};
        else if constexpr (std::is_same_v<E, k::KeyUp>)
          return event::KeyUp{tooling::window_key_event(e.key, e.mods)};
        else if constexpr (std::is_same_v<E, k::Paste>)
          return event::Paste{e.content};
        else if constexpr (std::is_same_v<E, k::Scroll>)
          return event::Scroll{e.dx, e.dy};
        else if constexpr (std::is_same_v<E, k::Fling>)
          return event::Fling{e.vx, e.vy};
        else if constexpr (std::is_same_v<E, k::Files>) {
          // An action other than Drag or Drop counts as leaving.
          const event::DragPhase phase = e.action == k::Files::Action::Drag ? event::DragPhase::Over
                                         : e.action == k::Files::Action::Drop
                                             ? event::DragPhase::Drop
                                             : event::DragPhase::Leave;
          return event::FileDrag{phase, e.paths};
        } else {
          // Coded keys, wheel phases, gestures, other buttons and resizes: the window's canvas.
          return event::Canvas{std::make_shared<const tooling::Kind>(kind)};
        }
      },
      kind);
}

// Null until install is called, so a caller of installed_run has to check for that.
RunFn installed = nullptr;

}  // namespace

void install(RunFn run) { installed = run; }
RunFn installed_run() { return installed; }

Timed routed(const tooling::Ev& ev) {
  // The source is a copy, so the result may outlive `ev`.
  Timed out{ev.t, {}, std::make_shared<const tooling::Ev>(ev)};
  // An offset leaves the target at its default and fills only the offset; a target of another kind
  // leaves both at their defaults.
  if (const auto* p = std::get_if<tooling::target::Point>(&ev.target))
    out.routed.target = Point{p->x, p->y};
  else if (const auto* el = std::get_if<tooling::target::Element>(&ev.target))
    out.routed.target = el->key;
  else if (const auto* o = std::get_if<tooling::target::Offset>(&ev.target))
    out.routed.offset = {o->dx, o->dy};
  out.routed.event = event_of(ev.kind);
  return out;
}

Script script_of(std::optional<oculet::json::Value> value) {
  Script out;
  if (value)
    for (const tooling::Ev& ev : tooling::load_script(*value)) out.events.push_back(routed(ev));
  // Moved only now, since the loop above still reads the value.
  out.value = std::move(value);
  return out;
}

}  // namespace quarl::desktop
