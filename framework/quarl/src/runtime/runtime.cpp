/*
 * Gives a host one object through which to drive a window whose whole state sits in a single
 * WindowState on the heap. Events enter through handle(), which either acts on that state at once
 * or pushes an action onto requests.actions for later. Settings and invalidations change fields
 * and raise the shared dirty flag, which work() reports as pending, and frame() or rest() then
 * moves the window on. What the window wants from its host collects in RequestState until
 * take_requests() or a similar call removes it. Most other methods read the state or pass the
 * parts they need to free functions of the same namespace.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include <chrono>
#include <expected>
#include <string>
#include <variant>
#include "a11y/bridge.h"
#include "a11y/link.h"
#include "clipboard/clipboard.h"
#include "color/color.h"
#include "common/json.h"
#include "cursor/cursor.h"
#include "drag_out/drag_out.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "file_dialog/file_dialog.h"
#include "file_dialog/pending.h"
#include "file_dialog/presenter.h"
#include "frame/surface_stats.h"
#include "live/source.h"
#include "motion_gate/check/paint.h"
#include "native_surface/surface.h"
#include "pixels/image_atlas.h"
#include "platform/help.h"
#include "popup_menu/popup_menu.h"
#include "popup_menu/presenter.h"
#include "quarl_base/fx.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/a11y/walk.h"
#include "runtime/focus/elements.h"
#include "runtime/focus/hover.h"
#include "runtime/focus/targets.h"
#include "runtime/focus/transaction.h"
#include "runtime/headless_reads.h"
#include "runtime/host_input.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/drop.h"
#include "runtime/input/keys.h"
#include "runtime/input/paste.h"
#include "runtime/input/physical.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/input/routing.h"
#include "runtime/input/touch.h"
#include "runtime/input/wheel.h"
#include "runtime/motion/live_latch.h"
#include "runtime/paint/probe.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/pipeline/motion_step.h"
#include "runtime/pipeline/timer_wake.h"
#include "runtime/pipeline/viewport.h"
#include "runtime/requests/file_dialog_dispatch.h"
#include "runtime/requests/popup_dispatch.h"
#include "runtime/requests/window.h"
#include "runtime/scroll/x.h"
#include "runtime/setup.h"
#include "runtime/state/action.h"
#include "runtime/state/clipboard_link.h"
#include "runtime/state/help.h"
#include "runtime/state/hit.h"
#include "runtime/state/interaction_spans.h"
#include "runtime/state/layout_read.h"
#include "runtime/state/memo.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/playground.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/scrolling.h"
#include "runtime/state/selection.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "system_material/material.h"
#include "text/text_system.h"
#include "titlebar/chrome.h"
#include "titlebar/frame_mode.h"
#include "titlebar/titlebar_set.h"
#include "tooling/commit_why.h"
#include "tooling/interaction.h"
#include "video/video.h"

namespace quarl::runtime {

// The application state, view and text system are moved into the new WindowState, so the Runtime
// owns them from here on.
Runtime::Runtime(AppState state, View view, bool dark, text::TextSystem text, float width,
                 float height, float scale, std::uint32_t setting)
    : state_(std::make_unique<WindowState>(std::move(state), std::move(view), dark, std::move(text),
                                           width, height, scale, setting)) {}
// Moving hands over the pointer and leaves the WindowState where it is, so a reference from
// state_of() outlives a move. The moved-from Runtime holds no state, and its methods must not be
// called until it is assigned again.
Runtime::Runtime(Runtime&&) noexcept = default;
Runtime& Runtime::operator=(Runtime&&) noexcept = default;
Runtime::~Runtime() = default;

// Opens the full mutable state to code outside the facade. The presenter and accessibility
// overloads at the end of the file depend on it.
WindowState& state_of(Runtime& rt) { return *rt.state_; }
// Casting const away lets the other overload do the work. The result is const again on return, so
// a caller with a const Runtime gets no write access.
const WindowState& state_of(const Runtime& rt) { return state_of(const_cast<Runtime&>(rt)); }

Runtime::Status Runtime::status() const {
  const WindowState& rt = *state_;
  // The optional is tested before its fields are read, so with no press held, pressing,
  // press_cancelled and other_button_pressed are all false.
  const auto& pressed = rt.input.pressed;
  return {
      .viewport = rt.layout.viewport,
      .scale = rt.layout.scale,
      .window_origin = rt.layout.window_origin,
      .pointer = rt.input.pointer,
      .dark = rt.paint.dark,
      .reduced_motion = rt.motion.reduced_motion,
      .transparent = rt.paint.transparent,
      .fits_content = rt.layout.fits_content,
      .visible = rt.motion.live_wake && rt.motion.live_wake->is_visible(),
      .committed = rt.layout.commit_count > 0,
      .has_playground = rt.playground.browser != nullptr,
      .has_text = rt.layout.text != nullptr,
      .pressing = pressed.has_value(),
      .press_cancelled = pressed && pressed->cancelled,
      .other_button_pressed = pressed && pressed->button != Button::Primary,
      .touching = rt.input.touch_state.has_value(),
      .scroll_bars = rt.scroll_bar_host,
      .caption = rt.layout.caption,
  };
}

// ---- What the host sets up and tells ----

void Runtime::set_up(Setup setup) {
  // Every part of the setup is optional, and an absent one leaves the state as it was.
  if (setup.title) state_->requests.title.start(*setup.title);
  if (setup.fits_content) state_->layout.fits_content = *setup.fits_content;
  if (setup.frame_poll) state_->requests.poll = std::move(setup.frame_poll);
  if (setup.focus_hook) state_->input.focus_fn.emplace(std::move(*setup.focus_hook));
  if (setup.live_waker)
    runtime::set_live_waker(state_->motion, state_->layout, std::move(*setup.live_waker));
  if (setup.surface_stats) state_->tooling.surface_stats = std::move(setup.surface_stats);
  if (setup.clipboard_memory) state_->requests.clipboard_memory = std::move(setup.clipboard_memory);
  // An engaged but empty collection is what turns collecting on. Asking for it again discards
  // whatever had been gathered.
  if (setup.collect_warnings) state_->tooling.warnings.emplace();
  if (setup.trace_events) {
    state_->tooling.trace_names.emplace();
    // take_retargets() reports nothing while the store has no stats, so tracing has to install a
    // zeroed set before there is anything to count into.
    state_->motion.scene.store().set_retarget_stats(quarl_motion::store::RetargetStats{});
  }
  // This can be switched on here but not off: a false gate_record leaves an earlier true in place.
  if (setup.gate_record) state_->paint.record_icon_cells = true;
}

namespace {

// Stores `value` in `kept`; whether it changed.
template <class T>
bool keep(T& kept, const T& value) {
  // A value that does not equal itself, such as a NaN or an array holding one, is stored and
  // reported as changed on each call.
  if (kept == value) return false;
  kept = value;
  return true;
}

}  // namespace

// Each flag drops one cached result, and several can be combined in one call.
void Runtime::invalidate(const Invalidate& what) {
  WindowState& rt = *state_;
  // The memo and layout flags are left out of this test: they drop cached data without raising
  // dirty, so a caller who also wants a commit must set one of the four named here.
  if (what.commit || what.repaint || what.relayout || what.caret) rt.dirty = true;
  if (what.repaint) rt.paint.repaint = true;
  if (what.relayout) rt.layout.needs_relayout = true;
  // Clearing the flag makes the caret check count as not yet applied.
  if (what.caret) rt.layout.applied_caret_check = false;
  if (what.memo) rt.layout.memo.clear();
  if (what.layout) rt.layout.store.mark_all_dirty();
}

// Absent settings keep their current value. A local flag gathers whether something changed, so one
// call with many settings raises the window's dirty flag at most once.
void Runtime::set(const HostSettings& s) {
  WindowState& rt = *state_;
  bool dirty = false;
  // Unlike the settings below, this one is not compared with the old value: sending the same dark
  // value again still makes the window dirty.
  if (s.dark) {
    rt.paint.dark = *s.dark;
    dirty = true;
  }
  // The compound assignment does not short-circuit, so keep() runs and stores the value even when
  // dirty is already true. Writing it as dirty || keep(...) would lose the update.
  if (s.reduced_motion) dirty |= keep(rt.motion.reduced_motion, *s.reduced_motion);
  if (s.full_keyboard_access) dirty |= keep(rt.input.full_keyboard_access, *s.full_keyboard_access);
  // Element by element, so that a NaN never counts as unchanged.
  if (s.accent) dirty |= keep(rt.motion.system_accent, *s.accent);
  if (s.scroll_bars) {
    system_settings::ScrollBarHost& kept = rt.scroll_bar_host;
    const system_settings::ScrollBarHost& bars = *s.scroll_bars;
    if (bars.overlay != kept.overlay || bars.paging != kept.paging ||
        bars.automatic != kept.automatic) {
      // The id belongs to the kept record, not to the host's. It takes no part in the comparison
      // and is put back after the copy, so bars that differ from the kept ones in id alone change
      // nothing.
      const std::uint64_t id = kept.id;
      kept = bars;
      kept.id = id;
      dirty = true;
    }
  }
  // From here to the pointer, values are stored without raising dirty, so a host that needs a
  // frame to show them must ask for one, for example through invalidate().
  if (s.double_click_interval) rt.input.double_click_interval = *s.double_click_interval;
  if (s.transparent) rt.paint.transparent = *s.transparent;
  if (s.materials_attached) rt.paint.materials_attached = *s.materials_attached;
  if (s.screen_origin) rt.input.screen_origin = *s.screen_origin;
  if (s.pointer) rt.input.pointer = *s.pointer;
  // Bit for bit, so that a NaN never counts as unchanged.
  if (s.titlebar_inset && std::bit_cast<std::uint32_t>(*s.titlebar_inset) !=
                              std::bit_cast<std::uint32_t>(rt.requests.titlebar_inset)) {
    // Sending the same bits again leaves dirty alone, while -0.0 over 0.0 counts as a change
    // although the two compare equal.
    rt.requests.titlebar_inset = *s.titlebar_inset;
    dirty = true;
  }
  if (s.chrome_insets && s.chrome_insets->bits() != rt.requests.chrome_insets.bits()) {
    rt.requests.chrome_insets = *s.chrome_insets;
    dirty = true;
  }
  if (s.caption) dirty |= keep(rt.layout.caption, *s.caption);
  if (s.titlebar_band) rt.requests.titlebar.height = *s.titlebar_band;
  // Once this is set, Press events can be placed in time and clock_reading() follows the steady
  // clock instead of returning motion.now.
  if (s.clock_start) rt.motion.clock_start = *s.clock_start;
  if (s.frame_time) rt.motion.frame_time = *s.frame_time;
  // The flag is raised but not assigned, since a call that changes nothing must not cancel work
  // that something else has already asked for.
  if (dirty) rt.dirty = true;
}

// ---- The events a host hears, handed to the runtime ----

namespace {

// Each event as the runtime takes it; its answer where it has one.
struct Handle {
  // Borrowed for the length of one handle() call. The call operators are const, yet they can still
  // change the window through this reference.
  WindowState& rt;

  void operator()(const event::Focus& e) const { runtime::window_focus(rt, e.focused); }
  void operator()(const event::PointerMove& e) const {
    runtime::move_pointer(rt, e.x, e.y, e.deliver);
  }
  // Takes effect at once, even during a press. PointerLeft below is the variant that waits while
  // the pointer is engaged.
  void operator()(const event::PointerLeave&) const { runtime::pointer_leave(rt); }
  void operator()(const event::PointerLeft&) const {
    if (runtime::pointer_engaged(rt.input, rt.requests)) {
      // Honoured when the capture ends; the wheel gesture ends now.
      runtime::wheel_lost(rt);
      rt.input.press_flags.left_while_pressed = true;
      return;
    }
    runtime::pointer_leave(rt);
    // Runs after pointer_leave() so that hover is worked out again from a state in which the
    // pointer has already gone.
    runtime::refresh_hover_within(rt);
  }
  void operator()(const event::PrimaryUp& e) const {
    // When another button holds the press, the primary button going up must not end it, so just
    // the pointer position is updated. For example, with a secondary press held, a PrimaryUp at
    // (10, 20) moves the pointer there and the press stays. With a primary press, or none, the
    // capture is released.
    if (rt.input.pressed && rt.input.pressed->button != Button::Primary)
      rt.input.pointer = std::array<float, 2>{e.x, e.y};
    else
      runtime::release_capture(rt, e.x, e.y);
  }
  void operator()(const event::ReleaseCapture& e) const { runtime::release_capture(rt, e.x, e.y); }
  void operator()(const event::CancelPointer&) const { runtime::cancel_pointer(rt); }
  void operator()(const event::Press& e) const {
    // An event without modifiers falls back to the shift state last kept for the pointer. It is
    // set before button_down() so that the press is handled with the right value.
    rt.input.held.shift = e.modifiers ? e.modifiers->shift : rt.input.pointer_shift;
    if (e.at && rt.motion.clock_start) {
      const double at = std::chrono::duration<double>(*e.at - *rt.motion.clock_start).count();
      // Brings the runtime's time up to the moment of the press, but not backwards. With now at
      // 2.0, a press stamped 1.9 seconds after the start leaves 2.0, and one stamped 2.1 moves it
      // to 2.1.
      rt.motion.now = std::max(rt.motion.now, at);
    }
    runtime::button_down(rt, e.button, e.code, e.x, e.y);
  }
  void operator()(const event::Release& e) const {
    runtime::button_up(rt, e.button, e.code, e.x, e.y);
  }
  void operator()(const event::Wheel& e) const { runtime::wheel_event(rt, e.wheel); }
  void operator()(const event::ScrollStep& s) const {
    el::handler_set::WheelEvent e;
    e.point = {s.x, s.y};
    e.phase = 1;
    // A step with a horizontal part goes out as a wheel event whether or not a handler exists,
    // because the plain wheel() path below takes a vertical distance alone.
    if (s.dx != 0) {
      e.delta = {s.dx, s.dy};
      return runtime::wheel_event(rt, e);
    }
    // Looks at the nodes of the whole window, not just those under the point: one wheel handler on
    // a node that is not hidden is enough to send vertical steps down the event path.
    const bool handled = std::ranges::any_of(rt.layout.nodes, [](const types::Node& n) {
      return !n.hidden && n.handlers->gestures && n.handlers->gestures->on_wheel;
    });
    // With no handler the step scrolls directly. A dy of -40 then reaches wheel() as -40, whereas
    // with a handler it arrives as the delta {0, -40} of a wheel event.
    if (!handled) return runtime::wheel(rt, s.x, s.y, s.dy);
    // Reached when both distances are zero and a handler exists, so handlers are not called for a
    // step that moves nothing.
    if (s.dy == 0) return;
    e.delta = {0, s.dy};
    runtime::wheel_event(rt, e);
  }
  void operator()(const event::WheelStep& e) const { runtime::wheel(rt, e.x, e.y, e.dy); }
  void operator()(const event::WheelBegan&) const { runtime::wheel_began(rt); }
  void operator()(const event::WheelEnded&) const { runtime::wheel_ended(rt.scrolling, rt.motion); }
  void operator()(const event::Magnify& e) const { runtime::magnify_event(rt, e.gesture); }
  void operator()(const event::Rotate& e) const { runtime::rotate_event(rt, e.gesture); }
  void operator()(const event::SmartMagnify& e) const { runtime::smart_magnify(rt, e.x, e.y); }
  void operator()(const event::Fling& e) const { runtime::fling(rt, e.x, e.y, e.vy); }
  void operator()(const event::FlingXY& e) const { runtime::fling_xy(rt, e.x, e.y, e.vx, e.vy); }
  void operator()(event::Key& e) const { runtime::queue_key(rt, e.key, e.to_stage); }
  // Taken by non-const reference so that the key can be moved out of the event, which handle()
  // owns. A repeat goes straight onto the action queue instead of through queue_key().
  void operator()(event::KeyRepeat& e) const {
    rt.requests.actions.push(action::kind::Key{std::move(e.key), true, false});
  }
  // The queued form of a release gives no answer. KeyUp below calls key_up() directly and returns
  // its result to the host.
  void operator()(event::KeyUpQueued& e) const {
    rt.requests.actions.push(action::kind::KeyUp{std::move(e.key)});
  }
  bool operator()(event::KeyUp& e) const { return runtime::key_up(rt, std::move(e.key)); }
  void operator()(const event::KeysReleased&) const {
    // Acts as a latch: while the flag is set, further KeysReleased events do nothing, so one loss
    // of the keys queues one reset.
    if (rt.input.keys_released) return;
    rt.input.keys_released = true;
    // Modifiers are cleared immediately, while the reset of the physical keys waits its turn in
    // the queue behind actions already there.
    rt.input.modifiers = {};
    using physical_dispatch::Observation;
    rt.requests.actions.push(action::kind::Physical{
        std::nullopt, Observation::make(Observation::kReset, std::nullopt, false)});
  }
  void operator()(event::PhysicalKey& e) const {
    rt.requests.actions.push(action::kind::Physical{std::move(e.fallback), e.observation});
  }
  void operator()(const event::Modifiers& e) const {
    runtime::observe_mods(rt.input, e.observation);
  }
  bool operator()(event::PhysicalThen& e) const {
    return runtime::physical_then(rt, e.observation, std::move(e.key), e.base,
                                  std::move(e.unhandled));
  }
  bool operator()(const event::PhysicalObservation& e) const {
    return runtime::physical_observation(rt, e.observation);
  }
  void operator()(const event::PhysicalInput& e) const {
    runtime::physical_input(rt, e.observation);
  }
  void operator()(event::Ime& e) const {
    rt.requests.actions.push(action::kind::Ime{std::move(e.ime)});
  }
  void operator()(event::Paste& e) const {
    rt.requests.actions.push(action::kind::Paste{std::move(e.content), std::nullopt});
  }
  void operator()(const event::Touch& e) const {
    runtime::touch(rt, e.finger, e.phase, e.x, e.y, e.t);
  }
  void operator()(const event::TitlebarDrag& e) const {
    rt.requests.titlebar.press_region(rt.motion.now, e.x, e.y, rt.input.double_click_interval);
    // Dropped after press_region() has run, so a later take_requests() finds no outcome from this
    // press or an earlier one.
    rt.requests.titlebar.press_outcome.reset();
  }
  void operator()(const event::CaptionPointer& e) const {
    quarl::titlebar::caption::State& caption = rt.layout.caption;
    // While the pointer value stays 0, a different button is not a change and asks for no frame.
    // At another unchanged value, such as 2 and again 2, a new button does mark the window dirty.
    if (caption.pointer == e.pointer && (e.pointer == 0 || caption.button == e.button)) return;
    caption.pointer = e.pointer;
    caption.button = e.button;
    rt.dirty = true;
  }
  void operator()(event::FileDrag& e) const { runtime::drag_files(rt, std::move(e.paths), e.at); }
  bool operator()(const event::FileDragMove& e) const { return runtime::drag_files_to(rt, e.at); }
  void operator()(event::FileDrop& e) const { runtime::drop_files(rt, std::move(e.paths), e.at); }
  void operator()(const event::FileDragLeave&) const { runtime::drag_files_leave(rt); }
  bool operator()(const event::CancelDrag&) const { return runtime::cancel_drag(rt); }
};

}  // namespace

// The event is taken by value so that handlers may move keys, paths and text out of it.
bool Runtime::handle(Event event) {
  return std::visit(
      [handle = Handle{*state_}](auto& e) {
        // Whether a handler has an answer is settled at compile time for each event type. A false
        // result can therefore mean either that the handler said no or that this kind of event has
        // no answer.
        if constexpr (std::is_void_v<decltype(handle(e))>) {
          handle(e);
          return false;
        } else {
          return handle(e);
        }
      },
      static_cast<Event::variant&>(event));
}

float Runtime::fitted_content_height() {
  // Measures as if the window fitted its content, whatever its real mode is, then puts the mode
  // back. Nothing between the exchange and the restore may return early, or the window would stay
  // in fitted mode.
  const bool fits = std::exchange(state_->layout.fits_content, true);
  const float content = runtime::measure_content_height(*state_);
  state_->layout.fits_content = fits;
  return content;
}

// Each selected request is cleared as it is read, so it is delivered once. Those not selected stay
// for a later call, which lets a host collect different kinds at different times.
Runtime::Requests Runtime::take_requests(const Take& which) {
  RequestState& asked = state_->requests;
  Requests out;
  if (which.window) out.window = std::exchange(asked.window_request, std::nullopt);
  if (which.minimize) out.minimize = std::exchange(asked.minimize, false);
  // The spring is taken only along with a size. If no resize is waiting, a stored spring is left
  // where it is.
  if (which.resize) {
    if (const std::optional<std::array<float, 2>> size =
            std::exchange(state_->layout.resize_request, {}))
      out.resize = ResizeRequest{*size, std::exchange(state_->layout.resize_spring, {})};
  }
  if (which.frame) {
    if (const std::optional<RequestState::WindowFrameRequest> frame =
            std::exchange(asked.window_frame, std::nullopt)) {
      FrameRequest taken;
      // An Absent kind leaves the size empty, but the request still goes out with its animation
      // and centring. A host must therefore test size separately from frame.
      if (frame->kind != el::tx::FrameRequestKind::Absent)
        taken.size = std::array<float, 2>{frame->frame.w, frame->frame.h};
      taken.animate = frame->animate;
      taken.animation = frame->animation;
      taken.centre = frame->second_flag;
      out.frame = taken;
    }
  }
  // Only the changed mark is used up. The title itself is copied and stays in the state, where
  // title() continues to read it.
  if (which.title && std::exchange(asked.title.changed, false)) out.title = asked.title.title;
  if (which.maximize) out.maximize = std::exchange(asked.toggle_maximized, false);
  if (which.full_screen) out.full_screen = std::exchange(asked.toggle_full_screen, false);
  if (which.file_dialog && asked.file_dialog && !asked.file_dialog->shown) {
    // The dialog is marked as shown instead of being removed, because its answer still has to find
    // it. The host receives a pointer into the runtime's state, valid until the dialog is reset or
    // replaced, and later calls do not offer the same dialog again.
    asked.file_dialog->shown = true;
    out.file_dialog = &*asked.file_dialog;
  }
  if (which.titlebar_press)
    out.titlebar_press = std::exchange(asked.titlebar.press_outcome, std::nullopt);
  return out;
}

// Looks without taking anything. A file dialog counts here for as long as it exists, even after
// take_requests() has handed it out.
Runtime::Waiting Runtime::waiting() const {
  const RequestState& asked = state_->requests;
  return {asked.window_request, asked.minimize, asked.window_frame.has_value(),
          !asked.popup_requests.empty(), asked.file_dialog.has_value()};
}

// Does not raise dirty, but work() checks this flag itself and reports it as pending.
void Runtime::request_minimize() { state_->requests.minimize = true; }

// Mind the argument order: the facade takes dt first, while frame_split() takes lead first. Both
// are doubles, so the compiler would not notice a swap.
bool Runtime::frame(double dt, double lead) { return runtime::frame_split(*state_, lead, dt); }
bool Runtime::rest(double dt) { return runtime::rest(*state_, dt); }
// Replaces a browser attached earlier. A null pointer detaches it, after which status() reports no
// playground.
void attach_playground(Runtime& rt, std::unique_ptr<playground_host::Playground> browser) {
  WindowState& w = state_of(rt);
  w.playground.browser = std::move(browser);
  w.dirty = true;
}

// Runs the hook immediately on the application state, then folds what it asked for into the
// window's pending transaction. The window becomes dirty even if the hook did nothing.
void Runtime::in_transaction(const std::function<void(AppState&, el::tx::Tx&)>& hook) {
  el::tx::Tx sink = runtime::begin_transaction(state_->input, state_->motion, state_->tooling);
  hook(state_->state, sink);
  // Has to come before the merge, which moves the sink away.
  runtime::latch_requests(*state_, sink);
  action::merge(state_->requests.tx, std::move(sink));
  state_->dirty = true;
}
bool Runtime::update_if(std::move_only_function<bool(AppState&, el::tx::Tx&)> update) {
  return quarl::runtime::transaction::update_if(*state_, std::move(update));
}

const AppState& Runtime::app_state() const { return state_->state; }
// Requires a text system: the pointer is dereferenced directly, so check has_text in status()
// first if it may be absent.
text::TextSystem& Runtime::text() { return *state_->layout.text; }
bool Runtime::has_scroller() const {
  // Scrolling in either axis counts, so a node that scrolls only sideways is enough.
  return std::ranges::any_of(state_->layout.nodes, [](const types::Node& n) {
    return n.cold->scroll != types::ScrollViewport::None ||
           n.cold->scroll_x_kind != types::ScrollXKind::None;
  });
}
std::vector<elements::ElementInfo> Runtime::elements() const {
  return quarl::runtime::elements::all(*state_);
}

// ---- The window's chrome ----

const quarl::titlebar::TitlebarSet& Runtime::titlebar_set() const {
  return state_->requests.titlebar_set;
}

namespace {

// The caption button node `t` is.
std::optional<quarl::titlebar::caption::Button> caption_button(const WindowState& rt,
                                                               std::uint32_t t) {
  using quarl::titlebar::caption::Button;
  // The index must be a valid one for the current nodes, such as a hit test has just returned.
  const types::Node& n = rt.layout.nodes[t];
  const std::optional<std::uint32_t> parent = n.parent;
  // The parent's key is checked as well, so an element elsewhere that happens to carry a button's
  // key is not taken for a caption button.
  if (!n.key || !parent || rt.layout.nodes[*parent].key != "quarl-caption") return std::nullopt;
  if (*n.key == "quarl-caption-minimize") return Button::Minimize;
  if (*n.key == "quarl-caption-maximize") return Button::Maximize;
  if (*n.key == "quarl-caption-close") return Button::Close;
  return std::nullopt;
}

// A press on node `t` at the point starts moving the window.
bool drag_region(const WindowState& rt, std::uint32_t t, float x, float y) {
  // With a modal open, a region that it blocks must not move the window.
  if (rt.input.modal_index && input_blocked(rt.input, rt.layout, t)) return false;
  const types::Node& n = rt.layout.nodes[t];
  const el::handler_set::Handlers& h = *n.handlers;
  // A node that has its own use for the press, through a handler, as a drag-out source or as a
  // text box, keeps it even inside a titlebar region.
  if (!n.titlebar_region || h.on_press || h.on_double_press || h.on_drag ||
      drag_out_source(rt.layout, t) || textbox_input(rt.input, rt.motion, rt.layout, t))
    return false;
  // The press that completes a double click is left out, so that it does not begin a window move
  // as well.
  return !rt.requests.titlebar.completes(rt.motion.now, x, y, rt.input.double_click_interval);
}

}  // namespace

Runtime::TitlebarPoint Runtime::titlebar_at(float x, float y) const {
  const WindowState& rt = *state_;
  // Uses the hit test for a primary press, so the answer concerns the node such a press would
  // reach. An empty result means that there is none at the point.
  const std::optional<std::uint32_t> t =
      primary_target(rt.input, rt.motion, rt.layout, rt.paint, x, y);
  if (!t) return {};
  return {caption_button(rt, *t), drag_region(rt, *t, x, y)};
}

// ---- What a host's renderer reads ----

namespace {

// The colour a window's surface is cleared to.
std::array<float, 4> surface_clear(const WindowState& rt) {
  std::optional<color::Color> fill;
  std::size_t root = 0;
  // When node 0 is the window's own frame, the content starts at node 1, and it is that node's
  // fill which should show behind everything.
  if (!rt.layout.nodes.empty() && rt.layout.nodes[0].key == "quarl-frame") root = 1;
  // Guards both an empty tree (0 < 0) and a frame with nothing after it (1 < 1). Either one leaves
  // fill empty.
  if (root < rt.layout.nodes.size()) {
    const types::Node& node = rt.layout.nodes[root];
    // Read through the motion state, not straight from the node, so that the surface can follow a
    // fill that is animating.
    fill = rt.motion.color(node.id, quarl_motion::scene::kFill, 5, node.paint.fill_color);
  }
  // Transparency takes precedence over a fill. An opaque window without one is cleared to black.
  if (rt.paint.transparent) return {0, 0, 0, 0};
  if (!fill) return {0, 0, 0, 1};
  const color::Color c = render::blend::encode(*fill, rt.paint.srgb_blend);
  // Alpha is fixed at 1, so a translucent root fill does not make the surface of an opaque window
  // translucent.
  return {c.r, c.g, c.b, 1};
}

// Reads the marks without clearing them, so asking twice gives the same answer.
bool any_dirty(const auto& pages) {
  for (const auto& page : pages)
    if (page.dirty) return true;
  return false;
}

}  // namespace

Runtime::Drawn Runtime::drawn() const {
  // Constness does not pass through the owning pointer, which is why a const method can obtain a
  // mutable reference here.
  WindowState& rt = *state_;
  return {rt.paint.instances,
          rt.paint.images.pages(),
          any_dirty(rt.paint.images.pages()),
          rt.layout.text && any_dirty(rt.layout.text->glyph_atlas().pages()),
          rt.paint.surface_draws,
          rt.paint.material_regions,
          runtime::clear_color(rt.motion, rt.layout, rt.paint, rt.playground),
          surface_clear(rt),
          rt.paint.srgb_blend,
          quarl::runtime::elements::backdrop_dark(rt.layout, rt.paint, rt.motion),
          rt.layout.nodes.size(),
          rt.paint.glyphs_drawn};
}

// ---- What tooling reads ----

Runtime::Traced Runtime::traced() const {
  const WindowState& rt = *state_;
  // The scene, the warnings and the shown help are passed as pointers into the window's state, so
  // they must not be used after the Runtime has gone.
  return {rt.layout.nodes,        &rt.motion.scene,     rt.motion.nodes_entered,
          rt.motion.motion_clock, rt.motion.time_scale, &rt.tooling.warnings,
          &rt.input.help.shown};
}

std::optional<std::array<double, 2>> Runtime::scroll_offset(std::uint64_t node) const {
  // An unknown node gives no value, which tells it apart from a scroller resting at {0, 0}.
  const auto found = state_->scrolling.scrolls.find(node);
  if (found == state_->scrolling.scrolls.end()) return std::nullopt;
  return std::array<double, 2>{found->second.offset_x, found->second.offset_y};
}
std::vector<std::string> Runtime::take_event_log() {
  return std::exchange(state_->tooling.event_log, {});
}
std::vector<Runtime::Track> Runtime::touched_tracks() const {
  std::vector<Track> out;
  // The qualifier is needed: inside the class, the plain name would find this member function
  // instead of the free one. The same holds for the other methods here that share a name with what
  // they call.
  for (Touched& t : runtime::touched_tracks(state_->motion, state_->layout))
    out.push_back({std::move(t.element), t.property, t.running});
  return out;
}
std::vector<std::string_view> Runtime::animation_sources() const {
  return state_->motion.anim_sources.names();
}
std::unordered_set<std::string, FxHash, std::equal_to<>> Runtime::blank_leaves() const {
  return quarl::runtime::elements::blank_leaves(state_->layout);
}
std::map<std::string, video::Snapshot> Runtime::videos() const {
  return quarl::runtime::elements::videos(state_->layout);
}
std::optional<oculet::json::Value> Runtime::dialog_json(Dialog which) const {
  if (which == Dialog::Popup) return runtime::popup_json(state_->requests);
  if (!state_->requests.file_dialog) return std::nullopt;
  return state_->requests.file_dialog->to_json();
}
a11y::bridge::TreeUpdate Runtime::accessibility_tree() const {
  return runtime::accessibility_tree(*state_);
}

Runtime::Retargets Runtime::take_retargets() {
  quarl_motion::store::AnimationStore& store = state_->motion.scene.store();
  // Without trace_events in the setup there are no stats, and the result is an empty one.
  if (!store.retarget_stats()) return {};
  // Copied before the reset, which overwrites the stats in the store. Fresh stats go in afterwards
  // so that counting continues and each call covers the time since the last one.
  const quarl_motion::store::RetargetStats taken = *store.retarget_stats();
  store.set_retarget_stats(quarl_motion::store::RetargetStats{});
  return {taken.count, taken.largest_jump};
}

std::uint16_t Runtime::take_commit_reasons() {
  return std::exchange(state_->tooling.commit_reasons, {}).bits;
}

bool Runtime::scroll_in_motion() const {
  return std::ranges::any_of(state_->scrolling.scrolls,
                             [](const auto& entry) { return entry.second.in_motion(); });
}

motion_gate::check::paint::PaintMap Runtime::paints() const {
  return runtime::paints(state_->motion, state_->layout, state_->paint);
}

std::optional<std::array<float, 4>> Runtime::tip_card() const { return state_->paint.tip_card; }

std::vector<std::pair<std::uint64_t, std::uint32_t>> Runtime::padded_glyphs() const {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  out.reserve(state_->paint.filtered_icons.size());
  // The key the raster reads: the bytes of uv.x then uv.y, and of the page.
  for (const auto& [u, v, page] : state_->paint.filtered_icons)
    out.emplace_back(std::uint64_t{u} | (std::uint64_t{v} << 32), page);
  return out;
}

// ---- The events a host hears, handed to the runtime ----

bool Runtime::key_releases_wanted() const {
  // Work still to be applied may bring in a node that listens for key releases, so the current
  // nodes cannot yet rule it out.
  if (!state_->requests.actions.empty() || state_->dirty) return true;
  return std::ranges::any_of(state_->layout.nodes,
                             [](const types::Node& n) { return n.focus && n.focus->on_key_up; });
}
bool Runtime::accepts_paste() const {
  return runtime::accepts_paste(state_->input, state_->motion, state_->layout, state_->playground);
}

std::optional<drag_out::DragOutStart> Runtime::take_drag_out() {
  std::optional<drag_out::Pending> pending = std::exchange(state_->requests.drag_out, std::nullopt);
  if (!pending) return std::nullopt;
  // Only the start leaves the runtime. The rest of the pending record is dropped, and a second
  // call finds nothing.
  return std::move(pending->start);
}
Rc<std::vector<std::pair<std::string, drag_out::DragOutcome>>> Runtime::drag_outcomes() const {
  return state_->requests.drag_outcomes;
}

bool Runtime::secure_focus(Secure by) {
  // Either asks the wider question through key_secret(). Other values look only at the focused
  // input.
  if (by == Secure::Either) return runtime::key_secret(*state_);
  const auto f = runtime::focused_input(state_->input, state_->motion, state_->layout);
  // Without a focused input nothing is secure. The element's own edit answers when it has no
  // on_edit or the application state is empty.
  if (!f) return false;
  // The application's model when bound.
  if (!f->input->on_edit || !state_->state.has_value()) return f->input->edit.secure;
  states::States st = runtime::handler_states(*state_);
  return f->input->on_edit(st).secure;
}
// Both a caret and a focused input are required, so a caret rectangle left from an earlier focus
// is not reported.
std::optional<quarl::Rect> Runtime::composition_area() const {
  if (!state_->input.caret ||
      !runtime::focused_input(state_->input, state_->motion, state_->layout))
    return std::nullopt;
  return state_->input.caret->second;
}
cursor::Cursor Runtime::cursor() const { return runtime::cursor(*state_); }
std::vector<platform::macos::help::Tip> Runtime::native_tips() const {
  if (!state_->input.help.native) return {};
  return state_->input.help.native_regions;
}

// The paths must match in order as well as content, and a drag that has ended does not count even
// if its paths remain.
bool Runtime::dragging_files(const std::vector<std::string>& paths) const {
  return state_->input.file_drag.active && state_->input.file_drag.paths == paths;
}

std::expected<void, popup_menu::PopupMenuError> Runtime::resolve_popup(
    std::optional<std::string> item) {
  return runtime::resolve_popup(*state_, std::move(item));
}
bool Runtime::set_viewport(float width, float height, float scale, Sized sized) {
  if (sized == Sized::WhenMade)
    return frames::change_viewport(state_->layout, state_->motion, width, height, scale);
  return frames::set_viewport(state_->layout, state_->motion, width, height, scale);
}
bool Runtime::set_window_origin(float x, float y) {
  return quarl::runtime::layout_read::set_window_origin(state_->layout, state_->scrolling,
                                                        state_->motion, state_->requests, x, y);
}
// Call this only when live_wake is present.
bool Runtime::set_visible(bool visible) { return state_->motion.live_wake->visible(visible); }

std::optional<std::array<float, 2>> Runtime::find(std::string_view key) const {
  return quarl::runtime::elements::find(*state_, key);
}

// ---- The window's requests ----

void Runtime::open_popup_headless() { runtime::open_popup_headless(*state_); }
const std::optional<std::string>& Runtime::title() const { return state_->requests.title.title; }

namespace {

// Each answer to the window's file dialogs as the runtime takes it.
struct Answer {
  // Needed beside rt because a failure that applies now goes through the facade's
  // in_transaction().
  Runtime& facade;
  WindowState& rt;

  // The one answer that can itself fail, and its error is passed back to the host.
  std::expected<void, file_dialog::FileDialogError> operator()(file_answer::Chosen& a) const {
    return runtime::resolve_file_dialog(rt.requests, std::move(a.path));
  }
  void operator()(const file_answer::Failed& a) const {
    // There are two routes for a failure: refuse_file_dialog() by default, or, with now set,
    // running the dialog's result within this call. The second does nothing if no dialog is
    // waiting.
    if (!a.now) return runtime::refuse_file_dialog(rt.requests, a.message);
    if (!rt.requests.file_dialog) return;
    // Copied out first so that the transaction does not depend on the stored request still being
    // there.
    const std::uint64_t id = rt.requests.file_dialog->id;
    facade.in_transaction([&](AppState&, el::tx::Tx& tx) {
      runtime::run_file_dialog(rt, id, std::unexpected(file_dialog::FileDialogError{a.message}),
                               tx);
    });
  }
  void operator()(const file_answer::CancelledAll&) const { runtime::cancel_file_dialogs(rt); }
  void operator()(const file_answer::Forgotten&) const {
    // Drops the dialog without running a result for it. Its id goes too, so that it does not name
    // a dialog that no longer exists.
    rt.requests.file_dialog.reset();
    rt.requests.current_dialog_id.reset();
  }
};

}  // namespace

std::expected<void, file_dialog::FileDialogError> Runtime::answer_file_dialog(
    FileDialogAnswer answer) {
  return std::visit(
      [answer =
           Answer{*this, *state_}](auto& a) -> std::expected<void, file_dialog::FileDialogError> {
        // Answers without a result count as success, so a Failed answer that was accepted also
        // returns an empty expected.
        if constexpr (std::is_void_v<decltype(answer(a))>) {
          answer(a);
          return {};
        } else {
          return answer(a);
        }
      },
      answer);
}

bool Runtime::use_clipboard(clipboard::Client& clipboard, Clipboard step) {
  // Receive alone has an answer. Flush and ReadPaste do their work and return false, which says
  // nothing about how they went.
  switch (step) {
    case Clipboard::Receive:
      return clipboard_link::receive(*state_, clipboard);
    case Clipboard::Flush:
      clipboard_link::flush(*state_, clipboard);
      break;
    case Clipboard::ReadPaste:
      clipboard_link::read(*state_, clipboard);
      break;
  }
  return false;
}

// ---- Work, live values and timers ----

Runtime::Work Runtime::work() const {
  const WindowState& rt = *state_;
  using namespace action::kind;
  // Picks out the kinds of queued action reported as hidden_actions. Queued Paste and Ime entries,
  // for example, make actions_queued true but leave this false.
  const bool hidden = std::ranges::any_of(rt.requests.actions.entries(), [](const auto& queued) {
    const action::Action& a = queued.action;
    return std::holds_alternative<WindowFocus>(a) || std::holds_alternative<Physical>(a) ||
           std::holds_alternative<FileDrag>(a) || std::holds_alternative<Key>(a) ||
           std::holds_alternative<KeyUp>(a) || std::holds_alternative<FileDialogResult>(a);
  });
  // Also guards the pointer: live_wake->pending() below is reached only when this is true, so a
  // window without live_wake reports live_busy and live_wants_frame as false.
  const bool visible = rt.motion.live_wake && rt.motion.live_wake->is_visible();
  return {
      .stale = runtime::stale(rt),
      .pending = rt.dirty || !rt.requests.actions.empty() ||
                 action::asks_for_frame(rt.requests.tx) || rt.requests.window_frame ||
                 !rt.requests.popup_requests.empty() || rt.requests.window_request ||
                 rt.requests.minimize || frames::pending_work(rt),
      .actions_queued = !rt.requests.actions.empty(),
      .hidden_actions = hidden,
      .live_pending = rt.motion.live_pending,
      .live_busy = visible && rt.motion.live_pending,
      .live_wants_frame = visible && (!rt.motion.live_subscriptions.empty() ||
                                      rt.motion.live_pending || rt.motion.live_wake->pending()),
      .animating = rt.motion.animating,
  };
}

namespace {

// Seconds since the clock started, the virtual time while it has not.
double clock_reading(const MotionState& motion) {
  // With no start set, there is nothing to measure from, so time is whatever the runtime last
  // moved motion.now to.
  if (!motion.clock_start) return motion.now;
  // The steady clock is not affected by changes to the wall clock. A reading 1500 ms after the
  // start is 1.5.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - *motion.clock_start)
      .count();
}

}  // namespace

Runtime::Timers Runtime::timers() const {
  const WindowState& rt = *state_;
  // The last two differ once the clock has started: motion.now is the time the runtime last
  // reached, and the reading is the time at this call.
  return {rt.motion.clock_start, rt.requests.pending_wakes.first(), rt.requests.timer_frame_due,
          rt.motion.now, clock_reading(rt.motion)};
}
std::optional<bool> Runtime::poll(Poll wake) {
  if (wake == Poll::Hidden) return runtime::poll_hidden(*state_);
  return runtime::resting_wake(*state_);
}
void Runtime::step_timers(TimerStep step) {
  RequestState& requests = state_->requests;
  switch (step) {
    case TimerStep::Park:
      return runtime::resting_wake_frame(state_->motion, requests, true);
    case TimerStep::Schedule:
      return runtime::resting_wake_frame(state_->motion, requests, false);
    case TimerStep::Rest:
      // The wakes are moved out of the pending transaction so that they are scheduled once. They
      // are counted from a fresh clock reading because motion.now may lag behind while the window
      // rests.
      return runtime::schedule_wakes_from(requests, std::exchange(requests.tx.wakes, {}),
                                          clock_reading(state_->motion));
    case TimerStep::Unpark:
      return runtime::cancel_timer_frame(requests);
    case TimerStep::Forget:
      // Clears only the due mark, without going through cancel_timer_frame() as Unpark does.
      requests.timer_frame_due.reset();
      return;
  }
}
void Runtime::interaction_presented(std::chrono::steady_clock::time_point present,
                                    std::optional<std::chrono::steady_clock::time_point> display) {
  runtime::interaction_presented(state_->layout, state_->tooling, present, display);
}
void Runtime::time_interactions() {
  // A new tracker replaces the old one, so calling this again drops measurements in progress.
  state_->tooling.interaction = std::make_unique<tooling::interaction::Tracker>();
}
void Runtime::end_interactions() {
  ToolingState& tooling = state_->tooling;
  if (!tooling.interaction) return;
  // An interaction still open is reported before the tracker rolls over, so that the last one is
  // not lost. Without a tracker the method has already returned.
  if (std::optional<tooling::interaction::Timed> left = tooling.interaction->frame_begins(false))
    runtime::interaction_finished(state_->layout, tooling, std::move(*left));
  tooling.interaction->roll(true);
}
bool Runtime::report_screen_rects() {
  return quarl::runtime::layout_read::report_rects(state_->layout, state_->scrolling,
                                                   state_->motion, state_->requests, false, true);
}

// ---- What the host tells, and reads ----

tooling::Chrome Runtime::headless_chrome(const tooling::Chrome& given,
                                         const std::optional<quarl::titlebar::TitleBar>& window,
                                         bool no_chrome) {
  return runtime::headless_chrome(*state_, given, window, no_chrome);
}

}  // namespace quarl::runtime

// The presenters and the accessibility link as hosts reach them, through the facade.
namespace quarl::popup_menu {
// Passing a WindowState selects the overload that does the work, so this does not call itself. The
// overloads below follow the same pattern.
bool Presenter::open(runtime::Runtime& rt, bool window, bool may_show) {
  return open(runtime::state_of(rt), window, may_show);
}
bool Presenter::answer(runtime::Runtime& rt) { return answer(runtime::state_of(rt)); }
void Presenter::cancel(runtime::Runtime& rt) { cancel(runtime::state_of(rt)); }
}  // namespace quarl::popup_menu

namespace quarl::file_dialog {
bool Presenter::answer(runtime::Runtime& rt) { return answer(runtime::state_of(rt)); }
}  // namespace quarl::file_dialog

namespace quarl::a11y {
bool AccessibilityLink::receive(runtime::Runtime& rt, std::string_view window_label) {
  return receive(runtime::state_of(rt), window_label);
}
void Adapter::sync(runtime::Runtime& rt) { sync(runtime::state_of(rt)); }
}  // namespace quarl::a11y
