// Focus settings of an element.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "color/color.h"
#include "edit/keys.h"
#include "el/closure.h"
#include "el/tx_fwd.h"
#include "erased_state/states.h"

namespace quarl::el::focus {

struct FocusSpec {
  // Rebuilt with the elements of every frame: boxed from the thread's pool.
  static constexpr bool kPooled = true;
  std::optional<std::string> text;
  // Further focus handlers the focus handling reads.
  Closure<void(states::States&, tx::Tx&)> on_focus;
  Closure<void(states::States&, tx::Tx&)> on_blur;
  Closure<void(states::States&, tx::Tx&)> on_focus_within;
  Closure<void(states::States&, tx::Tx&)> on_blur_within;
  Closure<bool(states::States&, const edit::keys::KeyEvent&, tx::Tx&)> on_key;
  Closure<bool(states::States&, const edit::keys::KeyEvent&, tx::Tx&)> on_key_up;
  // Sees physical key observations (16 packed bytes, the kind first) before key routing.
  Closure<bool(states::States&, const std::array<std::uint8_t, 16>&, tx::Tx&)> on_physical;
  bool default_button = false;  // Return presses it when no handler takes the key
  std::uint32_t focus_ring = 0;
  std::optional<color::Color> highlight;
  bool focusable = false;
  // A press inside keeps the focus where it is; keeps the text selection (and the focus).
  bool keeps_focus = false;
  bool keeps_selection = false;
  // Below 0: Tab never visits it; 0: visited in tree order; above 0: visited first, ascending.
  std::int32_t tab_index = 0;
  // A focus group (list, menu, toolbar: one Tab stop for its members; a virtual stack remembers
  // its focus row by it), and the member that holds the group's stop.
  bool row_group = false;
  bool row_member = false;
  // A group whose arrow moves also press the member they land on.
  bool group_activates = false;
  std::uint8_t ring_a = 0;
  std::uint8_t ring_b = 0;  // set by `El::no_focus_ring`
  std::uint8_t settings[4] = {};
  // The element id that takes the focus when this element leaves while holding it.
  std::optional<std::string> focus_return;
  // Arrow and page keys step the element's value by a signed amount; Home and End (true) set its
  // ends.
  Closure<void(states::States&, std::int32_t, tx::Tx&)> on_adjust;
  Closure<void(states::States&, bool, tx::Tx&)> on_home_end;
  // Space and Return activate it only while the focus ring or hover focus shows.
  bool activation_gate = false;

  bool ring_suppressed() const { return ring_b != 0; }
};

}  // namespace quarl::el::focus
