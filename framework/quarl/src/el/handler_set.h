// The element's handler record: pointer handlers and pointer-interaction settings.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/content.h"
#include "cursor/cursor.h"
#include "el/closure.h"
#include "el/scroll.h"
#include "el/selection_snapshot.h"
#include "el/tx_fwd.h"
#include "erased_state/states.h"
#include "quarl_base/box.h"
#include "quarl_base/geometry.h"

namespace quarl::drag_out {
struct DragItem;
enum class DragOutcome : std::uint8_t;
}  // namespace quarl::drag_out

namespace quarl::el {
struct Drag;
}  // namespace quarl::el

namespace quarl::el::drop {
struct DropSpec;
}  // namespace quarl::el::drop

namespace quarl::el::handler_set {

using Press = Closure<void(states::States&, tx::Tx&)>;
using DragFn = Closure<void(states::States&, Drag&, tx::Tx&)>;
// Local x and y, then window x and y.
using PositionFn = Closure<void(states::States&, std::array<float, 4>, tx::Tx&)>;
using FlagFn = Closure<void(states::States&, bool, tx::Tx&)>;
using DragEndFn = Closure<void(states::States&, drag_out::DragOutcome, tx::Tx&)>;
using SelectionFn =
    Closure<void(states::States&, const selection::text_selection::SelectionChange&, tx::Tx&)>;
// Replaces the text a copy of a selection inside the element puts on the clipboard; none keeps
// the joined text.
using CopyFn = Closure<std::optional<std::string>(const selection::text_selection::TextSelection&)>;
// The spellcheck setting of a field and what is inside it: its value and who hears a new one.
struct Spellcheck {
  bool on = false;
  FlagFn set;
  friend bool operator==(const Spellcheck&, const Spellcheck&) = default;
};
// Hears the spelling languages a field's menu chose, as language codes.
using LanguagesFn = Closure<void(states::States&, const std::vector<std::string>&, tx::Tx&)>;

// A magnify, rotate or smart-magnify event: amount, position in the element's frame, phase.
struct GestureEvent {
  float amount = 0;
  std::array<float, 2> position{};
  std::uint8_t phase = 0;
};
using GestureFn = Closure<bool(states::States&, const GestureEvent&, tx::Tx&)>;

// A wheel or trackpad scroll: deltas in window points (a line-based wheel's lines times 40;
// positive dy moves content down), the pointer (the element's own frame for its handler), the
// phase (0 began, 1 moved, 2 ended), the modifiers shift, cmd, alt, ctrl and logo, whether the
// gesture continues the one before, and whether the delta came in lines (a mouse wheel).
struct WheelEvent {
  std::array<float, 2> delta{};
  std::array<float, 2> point{};
  std::uint8_t phase = 1;
  std::array<bool, 5> modifiers{};
  bool continued = false;
  bool lines = false;
  friend bool operator==(const WheelEvent&, const WheelEvent&) = default;
};
using WheelFn = Closure<bool(states::States&, const WheelEvent&, tx::Tx&)>;

// The extra mouse buttons an element accepts, as bits.
inline constexpr std::uint8_t kMiddleButton = 1, kBackButton = 2, kForwardButton = 4,
                              kOtherButton = 8;

// The gesture handlers: each takes its event and answers whether it took it.
struct Gestures {
  WheelFn on_wheel;
  GestureFn on_magnify;
  GestureFn on_rotate;
  GestureFn on_smart_magnify;
  std::uint8_t buttons = 0;  // accepted extra mouse buttons
  friend bool operator==(const Gestures&, const Gestures&) = default;
};

// The report handlers: what the runtime measured after a commit or a frame.
struct Reports {
  Closure<void(states::States&, bool)> on_scroll_end;
  Closure<void(states::States&, bool)> on_scroll_remaining;
  float remaining_threshold = 0;  // points still to scroll below which the remaining report flips
  Closure<void(states::States&, std::uint64_t, std::uint64_t)> on_visible_rows;
  Closure<void(states::States&, Rect, tx::Tx&)> on_layout_tx;
  Closure<void(states::States&, Rect)> on_layout;  // screen coordinates
  Closure<void(states::States&, Rect, tx::Tx&)> on_drawn_layout_tx;
  Closure<void(states::States&, bool, tx::Tx&)> on_visible;
  // Called by the motion step with the scroller's position whenever it changes.
  std::vector<scroll::Watcher> scroll_watchers;
};

struct Handlers {
  // Rebuilt with the elements of every frame: boxed from the thread's pool.
  static constexpr bool kPooled = true;
  std::optional<cursor::Cursor> cursor;
  std::optional<float> press_scale;  // the element's scale while pressed
  std::optional<std::uint8_t> setting_a;
  std::optional<std::uint8_t> setting_b;
  std::optional<std::uint8_t> setting_c;
  Press on_press;
  FlagFn on_window_focus;
  Press dismiss;
  // 0: a modal with a dismiss handler; 1: a press outside it dismisses it too; 2: not a modal.
  std::uint8_t dismiss_mode = 2;
  std::optional<float> drag_threshold;  // points; 4 when absent
  PositionFn on_secondary_press;
  Press on_hover;
  // The hover-within handler and the seconds its reports of entering and leaving wait.
  FlagFn on_hover_change;
  float hover_enter_delay = 0;
  float hover_leave_delay = 0;
  PositionFn on_pointer_move_local;
  Press on_drag_start;
  DragEndFn on_drag_end;
  // What a press dragged out of the window carries; none keeps it an ordinary press.
  using DragOutSource = Closure<std::optional<drag_out::DragItem>(states::States&)>;
  DragOutSource drag_out;
  SelectionFn on_selection_change;
  CopyFn on_copy;
  Press on_double_press;
  DragFn on_drag;
  Box<Gestures> gestures;
  Box<drop::DropSpec> drop;
  Box<Reports> reports;
  std::optional<Spellcheck> spellcheck;
  LanguagesFn on_spelling_languages;
  // The application's paste handler (read on the root element); true when it took the paste.
  // `paste_every_form`: it takes images and files too, not only the plain text.
  Closure<bool(states::States&, const clipboard::content::ClipboardContent&, tx::Tx&)> on_paste;
  bool paste_every_form = false;

  // Out of line: the closures' code is generated once, and reading a node's handlers needs none of
  // the types their calls take.
  Handlers();
  Handlers(const Handlers&);
  Handlers(Handlers&&) noexcept;
  Handlers& operator=(const Handlers&);
  Handlers& operator=(Handlers&&) noexcept;
  ~Handlers();
};

}  // namespace quarl::el::handler_set
