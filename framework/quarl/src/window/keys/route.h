// The host's key routing: the layer's keys, modifier changes and input-method events into the
// runtime, and the input-method switch on focus changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/ime.h"
#include "edit/keys.h"
#include "native_menu/native_menu.h"
#include "quarl_base/geometry.h"
#include "window/keys/keys.h"
#include "window/layer/layer.h"

namespace quarl::window::keys {

// What the routing asks of a window's runtime and clipboard.
class KeyTarget {
 public:
  virtual ~KeyTarget() = default;
  // Key releases are wanted, actions are queued or the runtime changed.
  virtual bool releases_wanted() = 0;
  // The physical route; true when a redraw is wanted.
  virtual bool physical_then(const Observation& observation,
                             std::optional<edit::keys::KeyEvent> key, std::optional<char32_t> base,
                             std::optional<native_menu::Unhandled> unhandled) = 0;
  virtual bool physical_observation(const Observation& observation) = 0;
  virtual bool key_up(edit::keys::KeyEvent key) = 0;
  virtual bool accepts_paste() = 0;
  virtual void read_paste() = 0;
  // A repeated key, straight into the action queue.
  virtual void push_repeat(edit::keys::KeyEvent key) = 0;
  virtual void queue_key(edit::keys::KeyEvent key) = 0;
  virtual void push_ime(edit::ime::Ime ime) = 0;
  virtual bool stale() = 0;
  // Where the focused field composes: x, y, width, height in points.
  virtual std::optional<quarl::Rect> ime_area() = 0;
  // A text input is focused and it is secure.
  virtual bool focused_secure() = 0;
};

// One key press or release with the window's modifier bits; true when a redraw is wanted.
bool route_key(KeyTarget& target, const layer::KeyInput& key, std::uint32_t modifiers);
// The new modifier bits as an observation; true when a redraw is wanted.
bool route_modifiers(KeyTarget& target, std::uint32_t modifiers);
// Each input-method event becomes one action; always wants a redraw.
bool route_ime(KeyTarget& target, edit::ime::Ime ime);

// A window's input-method state: composition allowed on the platform window, and whether the
// platform must be reset at the next focus gain.
struct ImeState {
  bool allowed = false;
  bool resync = true;
};

// Composition follows the focused field on a focus change. The platform's input method is reset
// by switching it off and on.
void ime_focus(KeyTarget& target, layer::Window& window, ImeState& state, bool focused);

// The Fn transitions recorded since the last turn as physical observations (code 115); true when
// one wants a redraw.
bool fn_transitions(KeyTarget& target, std::uint32_t modifiers, const std::vector<bool>& pressed);

// The byte range of characters [start, start + length) of a UTF-8 text, clamped to the text.
std::pair<std::size_t, std::size_t> byte_range(std::string_view text, std::size_t start,
                                               std::size_t length);

}  // namespace quarl::window::keys
