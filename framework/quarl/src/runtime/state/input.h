// Input and focus: the pointer, the keyboard, focus, hover, selection and text input the window
// tracks between frames.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "edit/ime.h"
#include "edit/keys.h"
#include "el/closure.h"
#include "el/tx_fwd.h"
#include "quarl_base/rc.h"
#include "runtime/state/app_state.h"
#include "runtime/state/button.h"
#include "runtime/state/caret.h"
#include "runtime/state/drop.h"
#include "runtime/state/help.h"
#include "runtime/state/hover.h"
#include "runtime/state/modifier_keys.h"
#include "runtime/state/path_map.h"
#include "runtime/state/press.h"
#include "runtime/state/touch.h"

namespace quarl::edit::history {
struct History;
}
namespace quarl::el {
struct InputSpec;
}
namespace quarl::el::selection {
struct Snapshot;
}
namespace quarl::runtime::input_click {
struct InputClick;
}
namespace quarl::runtime::physical_dispatch {
struct HeldKey;
}
namespace quarl::runtime::selectable {
struct Held;
struct Heard;
}  // namespace quarl::runtime::selectable

namespace quarl::runtime {

struct InputState {
  InputState();
  ~InputState();
  InputState(const InputState&) = delete;
  InputState& operator=(const InputState&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;

 public:
  struct Hovered {
    std::string key;
    std::array<float, 2> position{};
  };
  // The press capture: the element the current press belongs to.
  struct Pressed {
    std::string key;
    std::array<float, 2> position{};  // the press point, window points
    double time = 0;
    Button button = Button::Primary;  // never the secondary, which has a press of its own
    std::uint16_t code = 0;           // the platform's number of an "other" button
    std::optional<std::pair<std::int32_t, std::int32_t>> screen{};  // none: origin unknown
    std::array<float, 2> local{};                                   // the press point, local
    std::array<float, 2> size{};                                    // drawn size at the press
    std::array<float, 2> start{};
    std::array<float, 2> delta{};
    float value = 0;
    std::uint32_t clicks = 0;
    bool cancelled = false;
  };
  struct TypeSelect {
    std::string buffer;
    double last = -std::numeric_limits<double>::infinity();
  };
  std::optional<std::string> focus;
  std::optional<std::uint64_t> focused_link;
  // The focus a commit gives once its element exists; kept equal to `focus` by every move.
  std::optional<std::string> requested_focus;
  // The most recent element that held focus; where a focus return looks while nothing is focused.
  std::optional<std::string> last_focus;
  // Hovering moved the focus; cleared by every change of focus.
  bool hover_focus = false;
  std::optional<Hovered> hovered;
  std::optional<Pressed> pressed;
  std::optional<std::string> secondary_pressed;  // the secondary target, until the release
  // The secondary press landed on this link of its target's text.
  std::optional<std::uint64_t> secondary_link;
  std::optional<std::string> key_down_target;
  std::optional<std::array<float, 2>> pointer;
  float drag_threshold = 4.0f;  // of the current press
  press::Flags press_flags;
  std::optional<press::LastPress> last_press;  // a single press awaiting its double
  std::optional<std::pair<std::string, std::uint64_t>> pressed_link;  // (key path, link index)
  press_clicks::PressClicks press_clicks;
  double double_click_interval = press::kDoubleClickInterval;
  std::optional<std::array<std::int32_t, 2>> screen_origin;  // of the window, screen pixels
  bool drag_out_gate = true;
  TypeSelect type_ahead;  // the letters type-select gathered and when the last came
  std::optional<physical_dispatch::HeldKey>& held_key;
  std::vector<std::tuple<std::string, bool, double>> hover_delays;  // (key, hovered, due)
  // Elements with a hover-within handler the pointer is within (or that are held there), and
  // those last reported as within.
  std::vector<std::string> within_keys;
  std::vector<std::string> within_reported;
  std::vector<hover::Flip> pending_flips;
  help::HelpState help;
  // Hover stays put while layout moves under a still pointer; released by the user's own input
  // during that motion until layout settles.
  bool hover_hold = false;
  bool hold_released = false;
  input_click::InputClick& input_click;
  drop_dispatch::FileDrag file_drag;
  selectable::Held& held;
  selectable::Heard& heard;
  Rc<std::optional<el::selection::Snapshot>> selection_snapshot;
  PathMap<std::unique_ptr<el::InputSpec>> inputs;
  std::vector<std::weak_ptr<edit::history::History>> edit_histories;
  std::array<std::uint8_t, 5> modifiers{};  // shift, command, option, control, logo
  // The shift flag of the last modifiers-changed observation, for pointer presses.
  bool pointer_shift = false;
  modifier_keys::ModifierKeys held_modifiers;
  // The application's hook for modifier flag changes, and the flags it heard last.
  el::Closure<void(states::States&, const physical_dispatch::Flags&, el::tx::Tx&)> app_modifiers;
  std::array<std::uint8_t, 5> reported_modifiers{};
  // Keys taken by a handler that asked for them to go on to the platform.
  std::uint32_t passed_on_count = 0;
  bool passed_on = false;
  // Tab reaches every control (the platform's keyboard setting, or the window's own flag), not
  // only inputs, key handlers and list members.
  bool full_keyboard_access = false;
  bool every_control = false;
  std::optional<std::optional<std::string>>
      ime_reset;  // for the host: the editing input's key, or none
  std::optional<std::pair<std::string, double>> press_repeat;  // (key, due)

  struct ImeTarget {
    std::optional<std::string> receiver;
    bool composing = false;
    // Takes input-method events while no text input has focus; true when it used the event.
    el::Closure<bool(states::States&, const edit::ime::Ime&, el::tx::Tx&)> handler;
  };
  bool focus_ring = false;
  // The window's own key hook: sees the keys no element took; true when it took one.
  el::Closure<bool(states::States&, const edit::keys::KeyEvent&, el::tx::Tx&)> app_key;
  ImeTarget ime_target;
  bool key_up_pending = false;
  bool text_edited = false;
  float drag_carry = 0;
  std::vector<std::pair<std::string, el::Closure<void(states::States&, bool, el::tx::Tx&)>>>
      saved_hover_handlers;
  // The key-press pairing: presses not yet released, and presses that went to a composition.
  std::uint32_t key_down_count = 0;
  std::uint32_t composed_presses = 0;
  bool composed_press = false;
  PathMap<float> offsets;  // horizontal scroll offsets of single-line inputs

  // Window focus.
  std::optional<bool> window_focused;  // none until the first report
  std::optional<FocusFn>& focus_fn;
  bool blur_handled = false;
  bool pointer_marks = false;
  // The runtime was told the window let go of the keyboard (a hide, or losing key focus).
  bool keys_released = false;
  // The finger on the window; none while no touch is in progress.
  std::optional<touch_input::Touch> touch_state;
  std::optional<std::string> focus_commit_key;
  bool focus_commit_ring = false;  // the focus-ring mode when `focus_commit_key` was taken

  Caret caret;
  // The last commit saw the focused caret move: the frame keeps it in view.
  bool caret_reveal = false;
  std::optional<std::uint32_t> modal_index;
  std::vector<std::uint8_t> modal_blocked;
};

}  // namespace quarl::runtime
