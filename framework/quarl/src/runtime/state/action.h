// Running an element handler: the state it sees, the sink it fills, and folding what it asked for
// into the runtime's pending requests.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "clipboard/clipboard.h"
#include "drag_out/drag_out.h"
#include "edit/ime.h"
#include "edit/keys.h"
#include "el/drag.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "file_dialog/file_dialog.h"
#include "input/time.h"
#include "runtime/state/a11y_actions.h"
#include "runtime/state/action_fwd.h"
#include "runtime/state/button.h"
#include "runtime/state/drop.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/selection_snapshot.h"

namespace quarl::runtime {

// Absolute wake times, ascending, without duplicates.
class Wakes {
 public:
  // Adds base + each delay, in order; a time already listed, or one that is not finite, is skipped.
  void schedule_from(std::vector<el::tx::Duration> delays, double base);
  const std::vector<double>& times() const { return times_; }
  std::optional<double> first() const {
    return times_.empty() ? std::nullopt : std::optional(times_.front());
  }
  // Removes every wake at or before `clock`; returns how many.
  std::size_t drop_through(double clock);

 private:
  std::vector<double> times_;
};

namespace action {

// Queued input, dispatched in order by the frame step. Every variant that addresses one element
// carries its key path and finds the element again at dispatch. The declaration order is fixed.
namespace kind {
using Rect = quarl_motion::value::Rect;
// x and y in the element's local frame, then x and y in window points.
using Position = std::array<float, 4>;

struct WindowFocus {
  bool focused = false;
};
struct Physical {
  std::optional<physical_dispatch::Fallback> fallback;
  physical_dispatch::Observation observation;
};
struct Focus {
  std::string key;
};
struct FocusRequest {
  std::optional<std::string> key;
};
struct Dismiss {
  std::string key;
};
struct PointerMoveLocal {
  std::string key;
  Position position{};
};
struct Hover {
  std::string key;
};
struct HoverChange {
  std::string key;
  bool hovered = false;
};
struct SelectionChange {
  std::string key;
  std::optional<std::shared_ptr<const selectable::text_selection::TextSelection>> selection;
  std::uint64_t word = 0;
  bool had_previous = false;  // the element had been given a selection before
  bool selecting = false;     // a pointer drag still extends it
};
struct ScrollEnd {
  std::string key;
  bool at_end = false;
};
struct ScrollRemaining {
  std::string key;
  bool beyond = false;
};
struct VisibleRows {
  std::string key;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
struct LayoutTx {  // a layout report
  std::string key;
  Rect rect{};
};
struct Layout {  // a screen report: the rectangle in screen coordinates
  std::string key;
  Rect rect{};
};
struct DrawnLayout {
  std::string key;
  Rect rect{};
};
struct Visible {
  std::string key;
  bool visible = false;
};
struct Press {
  std::string key;
  Button button = Button::Primary;
  std::uint16_t code = 0;
};
struct DoublePress {
  std::string key;
};
struct Link {
  std::string key;
  std::uint64_t link = 0;
};
struct LinkSecondary {
  std::string key;
  std::uint64_t link = 0;
  float x = 0;
  float y = 0;
};
struct SecondaryPress {
  std::string key;
  Position position{};
};
struct Drag {
  std::string key;
  el::Drag drag;
  float extra = 0;
  Button button = Button::Primary;
  std::uint16_t code = 0;
};
struct PressRepeat {  // the drag record in phase Move
  std::string key;
  el::Drag drag;
  float extra = 0;
  Button button = Button::Primary;
  std::uint16_t code = 0;
};
struct DragStart {
  std::string key;
};
struct DragEnd {
  std::string key;
  drag_out::DragOutcome outcome = drag_out::DragOutcome::Cancelled;
};
struct FileDrag {
  drop_dispatch::FileEvent event;
};
struct Key {
  edit::keys::KeyEvent event;  // its text is wiped when released
  bool repeat = false;
  bool to_stage = false;  // routed to the playground's staged story
};
struct KeyUp {
  edit::keys::KeyEvent event;
};
using WheelEvent = el::handler_set::WheelEvent;  // its point in window points
struct Wheel {
  std::vector<std::string> chain;  // innermost first
  WheelEvent event;
  std::uint64_t gesture = 0;
};
struct Gesture {
  std::vector<std::string> chain;
  std::uint32_t kind = 0;  // 0 magnify, 1 rotate, 2 smart magnify
  float amount = 0;
  float x = 0;
  float y = 0;
  std::uint8_t phase = 0;
};
struct Ime {
  edit::ime::Ime ime;
};
struct Paste {
  clipboard::content::ClipboardContent content;
  // Absent; present but naming no element; present with a key.
  std::optional<std::optional<std::string>> target;
};
struct ClipboardData {
  clipboard::content::ClipboardContent content;
  std::uint64_t read_id = 0;
};
struct FileDialogResult {
  // A path, none (cancelled), or why there is none.
  std::expected<std::optional<std::string>, file_dialog::FileDialogError> result;
  std::uint64_t dialog_id = 0;
};
struct InputClick {  // in the input's content box, points
  std::string key;
  float x = 0;
  float y = 0;
};
struct FieldMenu {
  std::string key;
  float x = 0;  // window points
  float y = 0;
  std::optional<std::array<float, 2>> local;  // in the input's content box
};
struct Blur {};
struct A11y {
  std::string key;
  a11y_actions::A11yAct act;
};
}  // namespace kind

static_assert(std::variant_size_v<Action> == 38);

// The handler label dispatch attaches, for the variants whose handler takes a transaction.
std::optional<std::string_view> label(const Action& action);

struct Queued {
  Action action;
  std::optional<input::time::Instant> at;  // the input event being handled when it was queued
};

// Actions a frame held back for the next one.
struct Deferred {
  std::vector<Queued> actions;
  bool last_frame = false;
};

class ActionQueue {
 public:
  // Appends at the back, stamped with the thread's current input time.
  void push(Action action) {
    entries_.push_back(Queued{std::move(action), input::time::current()});
  }
  void push_queued(Queued entry) { entries_.push_back(std::move(entry)); }
  // Appends each in order, all with the same stamp.
  void extend(std::vector<Action> actions) {
    const auto at = input::time::current();
    for (Action& a : actions) entries_.push_back(Queued{std::move(a), at});
  }
  // Puts the entries ahead of everything queued, in their order, keeping their stamps.
  void prepend(std::vector<Queued> front) {
    entries_.insert(entries_.begin(), std::make_move_iterator(front.begin()),
                    std::make_move_iterator(front.end()));
  }
  Action remove(std::size_t index) {
    Action out = std::move(entries_.at(index).action);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return out;
  }
  // Keeps, in order, exactly the entries the predicate holds for.
  template <class Pred>
  void retain(Pred&& keep) {
    std::erase_if(entries_, [&](const Queued& q) { return !keep(q); });
  }
  std::vector<Queued> take() { return std::exchange(entries_, {}); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Queued>& entries() const { return entries_; }

 private:
  std::vector<Queued> entries_;
};

// Folds a finished handler's sink into the pending one: lists appended in order (wake delays stay
// delays), present single requests replacing the held ones, flags OR-ed, the larger window request
// kept; a later clipboard clear drops the pending write, and a window frame request goes by its
// kind. What the handler saw (modifiers, selection, input time) stays behind.
void merge(el::tx::Tx& pending, el::tx::Tx&& done);

// Whether the record holds a list request (pick reads, reveals, scrolls of every kind, keeps,
// flights, key-path pairs) or a select request, each of which needs a frame.
bool asks_for_frame(const el::tx::Tx& tx);

// Puts the ends of finished drag-outs (key, outcome; in completion order) among the drained
// entries: the end of an earlier drag before the next drag start, the rest at the back, all
// unstamped. `open` counts drag starts whose end is not queued yet, updated in place.
std::vector<Queued> order_drag_ends(
    std::vector<Queued> entries, std::vector<std::pair<std::string, drag_out::DragOutcome>> ended,
    std::uint32_t& open);

}  // namespace action

namespace window_requests {

// The window host's drain of a latched window request: true when the window must close (only
// for Close), and the request is reset to none.
inline bool drain_close(std::optional<el::tx::WindowRequest>& latched) {
  const bool close = latched == el::tx::WindowRequest::Close;
  latched.reset();
  return close;
}

}  // namespace window_requests

}  // namespace quarl::runtime
