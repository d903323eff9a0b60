/*
 * Decides where each key, modifier change and input-method event goes in a window's runtime,
 * reached only through the KeyTarget interface. Keys with a known physical code take the physical
 * route, while others go by press, release, repeat or paste. Input-method switching follows focus
 * through an ImeState that the caller keeps between calls.
 */
#include "window/keys/route.h"

#include <utility>

#include "common/text.h"
#include "shortcuts/physical.h"

namespace quarl::window::keys {

bool route_key(KeyTarget& target, const layer::KeyInput& key, std::uint32_t modifiers) {
  if (key.synthetic) return false;
  std::optional<edit::keys::KeyEvent> event;
  // A release is mapped only on request; otherwise the event stays empty, and without a physical
  // code the key ends at the check below.
  if (key.pressed || target.releases_wanted()) event = map_key_event(key, modifiers);
  // This runs for releases too, with a null event, and before the event is moved away. Only the
  // physical route passes the result on.
  std::optional<native_menu::Unhandled> unhandled =
      native_menu::take_unhandled(key.pressed && event ? &*event : nullptr);
  // A physical key is reported even without a key event, as for a bare modifier key.
  if (key.physical) {
    const Observation observation =
        key_observation(map_mods(modifiers), key.pressed, key.repeat, *key.physical);
    return target.physical_then(observation, std::move(event), key_base(key), std::move(unhandled));
  }
  if (!event) return false;
  if (!key.pressed) return target.key_up(std::move(*event));
  // Paste is tested before repeat, so a held paste shortcut reads the clipboard again on each
  // repeat.
  if (event->edit_command() == 'v' && target.accepts_paste()) {
    target.read_paste();
  } else if (key.repeat) {
    target.push_repeat(std::move(*event));
  } else {
    target.queue_key(std::move(*event));
  }
  return true;
}

bool route_modifiers(KeyTarget& target, std::uint32_t modifiers) {
  return target.physical_observation(modifiers_observation(map_mods(modifiers)));
}

bool route_ime(KeyTarget& target, edit::ime::Ime ime) {
  target.push_ime(std::move(ime));
  return true;
}

namespace {

// The platform here reports no switch of its own: the host tells the runtime of each change.
void allow(KeyTarget& target, layer::Window& window, ImeState& state, bool allowed) {
  window.set_ime_allowed(allowed);
  // The window is told every time, but the runtime hears only real changes: switching off what is
  // already off queues no event.
  if (std::exchange(state.allowed, allowed) == allowed) return;
  if (allowed) {
    target.push_ime(edit::ime::Enabled{});
  } else {
    target.push_ime(edit::ime::Disabled{});
  }
}

}  // namespace

void ime_focus(KeyTarget& target, layer::Window& window, ImeState& state, bool focused) {
  if (!focused) {
    // A composition in progress ends with the focus.
    target.push_ime(edit::ime::Preedit{});
    state.resync = true;
    allow(target, window, state, false);
    return;
  }
  // A stale runtime is not asked for its field. Keeping `resync` set makes the next focus gain
  // that finds it fresh do the full reset.
  if (target.stale()) {
    state.resync = true;
    return;
  }
  const std::optional<quarl::Rect> area = target.ime_area();
  const bool wanted = area && !target.focused_secure();
  // The exchange comes first so that the flag is cleared whichever condition holds. With
  // composition already allowed and a resync due, the runtime sees Disabled, then Enabled.
  if (std::exchange(state.resync, false) || wanted != state.allowed) {
    allow(target, window, state, false);
    allow(target, window, state, wanted);
  }
  if (area) window.set_ime_cursor_area(*area);
}

bool fn_transitions(KeyTarget& target, std::uint32_t modifiers, const std::vector<bool>& pressed) {
  bool redraw = false;
  for (const bool down : pressed) {
    // The compound assignment does not short-circuit, so later transitions are delivered even
    // after one has asked for a redraw.
    redraw |= target.physical_then(
        key_observation(map_mods(modifiers), down, false, shortcuts::physical::kFn), std::nullopt,
        std::nullopt, std::nullopt);
  }
  return redraw;
}

std::pair<std::size_t, std::size_t> byte_range(std::string_view text, std::size_t start,
                                               std::size_t length) {
  // Walks from the start of the text, as UTF-8 characters differ in length. For "aéb" with start 1
  // and length 1 the result is {1, 3}: the second value is an end offset, not a length.
  auto byte_of = [&](std::size_t characters) {
    std::string_view rest = text;
    for (std::size_t i = 0; i < characters && !rest.empty(); ++i) oculet::text::next_char(rest);
    return text.size() - rest.size();
  };
  const std::size_t from = byte_of(start);
  return {from, byte_of(start + length)};
}

}  // namespace quarl::window::keys
