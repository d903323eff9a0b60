// The window's state behind the runtime facade (runtime.h): the whole per-window state of the
// framework, one record per window, touched on the main thread only. Only the runtime's own rooms
// and the test driver include it. The application's state type is erased (`AppState`); the
// facade's `Runtime::with_text` makes the record from a state of any type.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "clipboard/clipboard.h"
#include "common/json.h"
#include "popup_menu/popup_menu.h"
#include "quarl_base/geometry.h"
#include "quarl_motion/props.h"
#include "quarl_motion/store.h"
#include "quarl_motion/value.h"
#include "runtime/state/action_fwd.h"
#include "runtime/state/app_state.h"
#include "runtime/state/caret.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/motion.h"
#include "runtime/state/paint.h"
#include "runtime/state/playground.h"
#include "runtime/state/requests.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/system_settings.h"
#include "runtime/state/tooling.h"

namespace quarl::clipboard::content {
struct ClipboardContent;
}  // namespace quarl::clipboard::content
namespace quarl::runtime {

using quarl_motion::props::NodeId;
using quarl_motion::value::Rect;
using quarl_motion::value::Vec2;

struct WindowState;
// One pass of a reveal: where the target stands, the scroller moved to show it, and a commit
// when that moves a virtual window.
struct RevealPass {
  bool again = false;          // another pass is needed
  bool found = false;          // a target was found
  std::optional<float> glide;  // the running vertical glide's velocity, on the first pass
  NodeId scroller{};           // the scroller moved
  double before = 0;           // its offset before the pass
  float height = 0;            // its laid-out height
};
// One paint channel colour (ids 64 and up) committed to the scene.
struct PaintColour {
  NodeId node;
  quarl_motion::props::PropId prop;
  std::optional<color::Color> earlier;  // the colour the node was painted with, if it was
  color::Color colour;
  bool instant = false;
  float duration = 0;
  float bounce = 0;
};

// ---- Colours and tooling ----
struct Touched {
  std::string element;
  std::string_view property;
  bool running = false;
};
// A pass's node list with its selection ranges (key path, start, end).
using ReadNodes = layout_read::ReadNodes;
// ---- Wheel, other buttons and gestures (runtime/input/wheel.cpp, runtime/scroll/x.cpp) ----
// What a wheel handler answered.
enum class WheelAnswer : std::uint8_t { Declined = 0, Taken = 1, NoHandler = 2 };
// The focused text input: its node's index (none for a registered input without a node) and
// its specification.
struct FocusedInput {
  std::optional<std::uint32_t> index;
  const el::InputSpec* input = nullptr;
};
using PasteHandler =
    el::Closure<bool(states::States&, const clipboard::content::ClipboardContent&, el::tx::Tx&)>;
// ---- Paste routing (runtime/input/paste.cpp) ----
// The paste handler of the application's root element (`paste_root`) and whether it takes
// every form.
struct AppPaste {
  PasteHandler handler;
  bool every_form = false;
};
// The next hover-within set (keys, and the nodes entering it), none when nothing can change.
using WithinNext = std::pair<std::vector<std::string>, std::vector<std::uint32_t>>;
// What activation reads as it was when the key arrived.
struct Activation {
  bool ring = false;
  bool hover_focus = false;
  bool repeat = false;
};
// The frame's phases in their order (runtime/pipeline/pipeline.h); a window between frames, or
// driven one phase at a time, is in none.
enum class FramePhase : std::uint8_t {
  kNone,
  kLatch,
  kView,
  kFlatten,
  kSolve,
  kApply,
  kMotion,
  kPaint,
  kReport
};
// The window in `next` for the guard's life. Each phase enters its own before it writes its
// records; debug builds assert that the frame's order allows it where it is entered.
class InPhase {
 public:
  InPhase(WindowState& rt, FramePhase next);
  ~InPhase() { at_ = before_; }
  InPhase(const InPhase&) = delete;
  InPhase& operator=(const InPhase&) = delete;

 private:
  FramePhase& at_;
  FramePhase before_;
};

// The window's state: one record per phase, each the only owner of its data, and the steps that
// still run over the whole window.
struct WindowState {
  InputState input;  // pointer, keys, focus and hover
  ScrollingState scrolling;
  MotionState motion;
  LayoutState layout;
  PaintState paint;
  RequestState requests;  // what the window asks of its host, and timers
  ToolingState tooling;
  PlaygroundState playground;

  // A bare record with every default and no application; the facade makes a window's.
  WindowState();
  ~WindowState();
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  // A window's runtime: the scene at `scale`, the state and text system moved in, the next
  // scroll-bar host id, a wake whose waker does nothing. It runs in virtual time until a frame
  // clock stores `clock_start`.
  WindowState(AppState state, View view, bool dark, text::TextSystem text, float width,
              float height, float scale, std::uint32_t setting = 0);

  // ---- Application and window ----
  AppState state;
  View view;
  std::uint32_t setting = 0;  // the window host's, given at construction
  system_settings::ScrollBarHost scroll_bar_host;
  bool dirty = true;
  FramePhase frame_phase = FramePhase::kNone;
};

// The facade's record, for the runtime's own code and the test driver.
class Runtime;
WindowState& state_of(Runtime& rt);
const WindowState& state_of(const Runtime& rt);

// "opacity", "frame", ..., "fill-color", ...; "custom" for every other id.
std::string_view property_name(quarl_motion::props::PropId prop);

// What a handler receives: the application state, or while a playground is attached the state
// its story works on beside the playground's own.
states::States handler_states(WindowState& w);
// The same choice where rows are built and read rather than handled: no application state is
// asked for.
states::States handler_states_ref(WindowState& w);

}  // namespace quarl::runtime
