// The request sink every handler fills instead of touching the runtime.
#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clipboard/content.h"
#include "edit/keys.h"
#include "el/closure.h"
#include "el/hold.h"
#include "el/pick.h"
#include "el/reveal.h"
#include "el/scroll_request.h"
#include "el/selection_snapshot.h"
#include "el/tx_fwd.h"
#include "erased_state/states.h"
#include "input/time.h"
#include "playground_base/request.h"
#include "quarl_base/rc.h"
#include "quarl_base/secret.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/spring.h"
#include "quarl_motion/value.h"
#include "rewind/rewind.h"
#include "text/families.h"
#include "text/mode.h"

namespace quarl::file_dialog {
class Call;
}  // namespace quarl::file_dialog
namespace quarl::open_url {
struct Link;
}  // namespace quarl::open_url
namespace quarl::popup_menu {
class Call;
struct PopupMenu;
}  // namespace quarl::popup_menu

namespace quarl::el {

// A pick of the element under a point, answered when the transaction is latched or after the
// action that queued it. The callback (state, answer, the sink it runs in) is taken from its shared
// slot once.
struct PickRead {
  using Callback =
      std::move_only_function<void(states::States&, std::optional<pick::Picked>, tx::Tx&)>;
  pick::PickQuery query{};
  Rc<std::optional<Callback>> callback;
};

}  // namespace quarl::el

namespace quarl::el::tx {

// Ordered: none < Close < Stronger. Only Close closes the window.
enum class WindowRequest : std::uint8_t { Close = 0, Stronger = 1 };

// A wake delay: whole seconds and nanoseconds.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  static Duration from(std::chrono::nanoseconds d) {
    const auto n = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
    return {n / 1'000'000'000u, static_cast<std::uint32_t>(n % 1'000'000'000u)};
  }
  // A delay in seconds: none for NaN, +infinity or more seconds than fit; a negative one is 0.
  static std::optional<Duration> checked(double s) {
    if (std::isnan(s)) return std::nullopt;
    if (!(s > 0)) return Duration{};
    if (s >= 18446744073709551616.0) return std::nullopt;  // 2^64, also +infinity
    double whole = std::floor(s);
    auto nanos = static_cast<std::uint64_t>(std::llround((s - whole) * 1e9));
    auto secs = static_cast<std::uint64_t>(whole);
    if (nanos >= 1'000'000'000u) {
      if (secs == UINT64_MAX) return std::nullopt;
      ++secs;
      nanos -= 1'000'000'000u;
    }
    return Duration{secs, static_cast<std::uint32_t>(nanos)};
  }
  double as_seconds() const { return static_cast<double>(seconds) + nanos / 1e9; }
  friend bool operator==(const Duration&, const Duration&) = default;
};

// The larger of two window requests, absent being least.
inline std::optional<WindowRequest> larger(std::optional<WindowRequest> a,
                                           std::optional<WindowRequest> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? b : a;
}

// One value of a named measurement; `unit` is the channel's kind in the motion trace ("level",
// "phase" or "position").
struct Sample {
  std::string name;
  std::string unit;
  float value = 0;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// Trace lines and channel samples a handler wrote; present only while tracing records.
struct Trace {
  std::vector<std::string> lines;
  std::vector<Sample> samples;
};

// Where the window frame should go: kind (absent 2; 0 never replaces a held request), frame
// values, and whether to animate there.
struct WindowFrame {
  std::optional<FrameRequestKind> kind{};
  quarl_motion::value::Rect frame{};
  bool animate = false;
  std::optional<double> duration{};  // seconds; none: the default
  bool first_flag = false;
  bool second_flag = false;
};

// An application's clipboard read: the callback (state, content, the sink it runs in) is taken
// from the cell once.
using ClipboardReadCallback =
    std::move_only_function<void(states::States&, clipboard::ClipboardContent, Tx&)>;
using ClipboardRead = Rc<std::optional<ClipboardReadCallback>>;

// A stack grows from its first child bearing the name (the element's own name) within the scope
// (a key path; none: anywhere).
struct NamedGrowth {
  std::string name;
  std::optional<std::string> scope;
  friend bool operator==(const NamedGrowth&, const NamedGrowth&) = default;
};

// A chosen text selection: a byte range of the text a key names, everything selectable in the
// element a key names, or none (clear).
struct SelectRequest {
  enum class Kind : std::uint8_t { Clear, Range, Span };
  Kind kind = Kind::Clear;
  std::string key;
  std::uint32_t start = 0, end = 0;

  static SelectRequest range(std::string key, std::uint32_t start, std::uint32_t end) {
    return {Kind::Range, std::move(key), start, end};
  }
  static SelectRequest span(std::string key) { return {Kind::Span, std::move(key), 0, 0}; }
};

class Tx {
 public:
  // Out of line: a sink's many request lists are built and freed in one place, not in every
  // translation unit that holds one.
  Tx();
  ~Tx();
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;

  std::vector<std::pair<std::string, std::int32_t>> page_scrolls;
  std::vector<reveal::ScrollReveal> reveals;
  std::vector<scroll_request::ScrollRequest> scrolls;
  std::vector<popup_menu::Call> popups;
  std::vector<Duration> wakes;
  std::optional<WindowRequest> window;
  // Everything shown at once: the commit takes no fast path.
  bool instant = false;
  // The next apply sets every value at once.
  bool snap = false;
  // A content-fitted window takes its new height at once.
  bool immediate_resize = false;
  // Motion of the whole transaction: the layout spring, the spring of sizes, or a full curve.
  std::optional<quarl_motion::spring::Spring> spring;
  std::optional<quarl_motion::spring::Spring> secondary_spring;
  std::optional<quarl_motion::curve::Anim> curve;

  // ---- What the handler sees ----
  std::optional<Trace> trace;
  std::array<std::uint8_t, 5> modifiers{};
  Rc<std::optional<selection::Snapshot>> selection_snapshot;
  std::optional<input::time::Instant> input_time;
  // The text that came with a global shortcut's press, during its handler's call.
  std::optional<std::string> shortcut_text;
  // While a key is routed: the key handlers see as focused, whether the key is an auto-repeat,
  // and the physical key it came from (none while built-in behaviour runs).
  std::optional<std::string> focused_key;
  bool key_repeat = false;
  std::optional<std::uint32_t> physical_key;
  std::optional<char32_t> base_character;  // the key's character without modifiers
  // The handler that took the key asks that it still go on to the platform.
  bool pass_on = false;

  // ---- Requests the runtime latches, in latching order ----
  std::vector<PickRead> pick_reads;
  bool minimize = false;
  bool toggle_maximized = false;
  bool toggle_full_screen = false;
  std::vector<edit::keys::KeyEvent> injected_keys;
  std::vector<playground::Request> playground;
  bool playground_changed = false;
  std::vector<std::string> memo_evictions;  // key prefixes
  std::vector<open_url::Link> links;
  bool clear_clipboard = false;  // forgets the clipboard secret
  std::optional<clipboard::ClipboardWrite> clipboard_write;
  bool paste_into_focus = false;
  bool ime_reset = false;
  std::vector<ClipboardRead> clipboard_reads;
  std::vector<file_dialog::Call> file_dialogs;
  std::optional<text::TextMode> text_mode;
  std::optional<text::families::Pair> families;
  std::optional<bool> blend_mode;
  std::optional<rewind::Rewind> rewind_tape;
  bool clear_focus = false;
  std::optional<std::string> title;
  std::optional<WindowFrame> window_frame;

  // ---- Requests the frame step and the commit read ----
  std::vector<std::pair<std::string, float>> scroll_to;  // (key, offset)
  std::vector<std::string> scroll_bottoms;               // keys of elements in stuck scrollers
  std::vector<hold::Keep> keeps;
  std::vector<std::pair<std::string, std::string>> flights;  // (from key, to key)
  std::vector<std::string> further;       // merged after the flights; read outside the runtime
  std::vector<NamedGrowth> named_growth;  // read by the commit's stacks
  std::optional<SelectRequest> select;
  bool select_from_change = false;  // the request came from a selection-change handler
  bool snap_mark = false;           // kept beside the snap request and cleared with it
  bool full_pass = false;
  // The handler only changed what paint shows; no commit is needed for it.
  bool paint_only = false;
  // Ends the press, capture or drag in progress once the frame has latched its requests.
  bool pointer_cancel = false;
  bool press_repeat = false;
  std::optional<Duration> repeat;  // a drag handler asks for a press repeat after it
  float extra = 0;                 // the drag action's extra value
  // While drop handlers run: the drop point in the target's frame, and in window points.
  std::optional<std::pair<std::array<float, 2>, std::array<float, 2>>> drop_position;

  void scroll_page(std::string_view key, std::int32_t pages);
  void scroll_into_view(std::string_view key);
  // The element stays where it shows while the content around it changes.
  void keep_in_place(std::string_view key);
  // The vertical scroller around the element goes to its end and sticks there.
  void scroll_to_bottom(std::string_view key);
  void scroll_to_instant(std::string_view key, float x, float y);
  // `choice` takes (S&, optional chosen id, Tx&). A template over the menu so that the menu's
  // header is needed only where one is built.
  template <class S = void, class F, class Menu = popup_menu::PopupMenu>
    requires std::same_as<Menu, popup_menu::PopupMenu>
  void popup_menu(Menu menu, std::string_view anchor, F choice) {
    using State = state_of<S, F>;
    add_popup(std::move(menu), anchor,
              PopupChoice([f = std::move(choice)](states::States& states,
                                                  std::optional<std::string> id, Tx& tx) mutable {
                f(states::downcast<State>(states), std::move(id), tx);
              }));
  }
  // Opens the story browser at the story and variant named; a name it does not know is said on
  // standard error and it opens anyway.
  void open_playground_at(std::string story, std::optional<std::string> variant = std::nullopt);
  // Opens the story browser where it was, closes it, or does whichever of the two it needs.
  void open_playground();
  void close_playground();
  void toggle_playground();
  void wake_after(std::chrono::nanoseconds delay);
  // A delay that names no time (NaN, +infinity) asks for nothing.
  void wake_after(double seconds);
  void close_window();
  void cancel_pointer();
  // A clipboard write of the text, or of every form of a content, replacing (and wiping) an
  // earlier one of this transaction.
  void copy(std::string_view text);
  void copy_rich(clipboard::ClipboardContent content);
  // A secret copy: only its text, concealed from clipboard history and cleared again once
  // `expires_after` has passed. The slot tells where it stands; setting its `cancelled` and
  // `clipboard::withdraw` take it back.
  std::shared_ptr<clipboard::Slot> copy_secret(std::string_view text,
                                               std::chrono::nanoseconds expires_after);
  // Pastes the clipboard into the focused input (or hands it to the application's paste handler).
  void paste();
  // Reads the clipboard; `answer` takes (S&, ClipboardContent, Tx&) and always gets a content,
  // empty when nothing is readable.
  template <class S = void, class F>
  void read_clipboard(F answer) {
    using State = state_of<S, F>;
    clipboard_reads.push_back(make_rc<std::optional<ClipboardReadCallback>>(
        [f = std::move(answer)](states::States& states, clipboard::ClipboardContent content,
                                Tx& tx) mutable {
          f(states::downcast<State>(states), std::move(content), tx);
        }));
  }
  // Asks which element lies under `point` (window points); `answer` takes (S&, optional Picked,
  // Tx&). With `scope`, only elements inside the element it selects; `undrawn` also takes elements
  // drawn fully transparent.
  template <class S = void, class F>
  void pick_at(std::array<float, 2> point, F answer,
               std::optional<std::string> scope = std::nullopt, bool undrawn = false) {
    using State = state_of<S, F>;
    add_pick_read(
        PickRead{pick::PickQuery{std::move(scope), point, undrawn},
                 make_rc<std::optional<PickRead::Callback>>(
                     [f = std::move(answer)](states::States& states,
                                             std::optional<pick::Picked> picked, Tx& tx) mutable {
                       f(states::downcast<State>(states), std::move(picked), tx);
                     })});
  }

 private:
  using PopupChoice =
      std::move_only_function<void(states::States&, std::optional<std::string>, Tx&)>;
  void add_popup(popup_menu::PopupMenu menu, std::string_view anchor, PopupChoice choice);
  void add_pick_read(PickRead read);
};

}  // namespace quarl::el::tx
