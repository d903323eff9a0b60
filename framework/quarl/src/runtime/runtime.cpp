#include "runtime/runtime.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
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
#include "runtime/commit/memo.h"
#include "runtime/elements.h"
#include "runtime/pipeline/frame_split.h"
#include "runtime/pipeline/viewport.h"
#include "runtime/requests/clipboard_link.h"
#include "runtime/state/action.h"
#include "runtime/state/help.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"
#include "system_material/material.h"
#include "text/text_system.h"
#include "titlebar/chrome.h"
#include "titlebar/frame_mode.h"
#include "titlebar/titlebar_set.h"
#include "video/video.h"

namespace quarl::runtime {

Runtime::Runtime(AppState state, View view, bool dark, text::TextSystem text, float width,
                 float height, float scale, std::uint32_t setting)
    : state_(std::make_unique<WindowState>(std::move(state), std::move(view), dark, std::move(text),
                                           width, height, scale, setting)) {}
Runtime::Runtime(Runtime&&) noexcept = default;
Runtime& Runtime::operator=(Runtime&&) noexcept = default;
Runtime::~Runtime() = default;

WindowState& state_of(Runtime& rt) { return *rt.state_; }
const WindowState& state_of(const Runtime& rt) { return state_of(const_cast<Runtime&>(rt)); }

void Runtime::set_live_waker(std::function<void()> waker) {
  state_->set_live_waker(std::move(waker));
}

void Runtime::start_title(std::string_view title) { state_->requests.title.start(title); }
void Runtime::set_fits_content(bool fits) { state_->layout.fits_content = fits; }
void Runtime::set_focus_hook(FocusFn hook) { state_->input.focus_fn.emplace(std::move(hook)); }
void Runtime::set_frame_poll(std::optional<Poll> poll) { state_->requests.poll = std::move(poll); }
void Runtime::collect_warnings() { state_->tooling.warnings.emplace(); }

void Runtime::mark_dirty() { state_->dirty = true; }
void Runtime::repaint() {
  state_->dirty = true;
  state_->paint.repaint = true;
}
void Runtime::set_dark(bool dark) {
  state_->paint.dark = dark;
  state_->dirty = true;
}
void Runtime::set_reduced_motion(bool reduced) {
  if (reduced == state_->motion.reduced_motion) return;
  state_->motion.reduced_motion = reduced;
  state_->dirty = true;
}
void Runtime::set_full_keyboard_access(bool on) {
  if (on == state_->input.full_keyboard_access) return;
  state_->input.full_keyboard_access = on;
  state_->dirty = true;
}
void Runtime::set_system_accent(const std::array<float, 16>& accent) {
  bool same = true;
  for (std::size_t i = 0; i < accent.size(); ++i)
    same = same && accent[i] == state_->motion.system_accent[i];
  if (same) return;
  state_->motion.system_accent = accent;
  state_->dirty = true;
}
void Runtime::set_scroll_bar_host(const system_settings::ScrollBarHost& bars) {
  system_settings::ScrollBarHost& kept = state_->scroll_bar_host;
  if (bars.overlay == kept.overlay && bars.paging == kept.paging &&
      bars.automatic == kept.automatic)
    return;
  const std::uint64_t id = kept.id;
  kept = bars;
  kept.id = id;
  state_->dirty = true;
}
const system_settings::ScrollBarHost& Runtime::scroll_bar_host() const {
  return state_->scroll_bar_host;
}
void Runtime::set_double_click_interval(double seconds) {
  state_->input.double_click_interval = seconds;
}
void Runtime::set_transparent(bool transparent) { state_->paint.transparent = transparent; }
void Runtime::set_materials_attached(bool attached) { state_->paint.materials_attached = attached; }
void Runtime::set_screen_origin(std::array<std::int32_t, 2> at) {
  state_->input.screen_origin = at;
}
void Runtime::set_pointer(std::array<float, 2> at) { state_->input.pointer = at; }
void Runtime::start_clock(std::chrono::steady_clock::time_point at) {
  state_->motion.clock_start = at;
}
void Runtime::set_frame_time(std::chrono::steady_clock::time_point at) {
  state_->motion.frame_time = at;
}
void Runtime::set_surface_stats(std::shared_ptr<quarl::frame::surface_stats::Shared> stats) {
  state_->tooling.surface_stats = std::move(stats);
}
const quarl::titlebar::caption::State& Runtime::caption() const { return state_->layout.caption; }
void Runtime::point_caption(std::uint8_t pointer, quarl::titlebar::caption::Button button) {
  quarl::titlebar::caption::State& caption = state_->layout.caption;
  if (caption.pointer == pointer && (pointer == 0 || caption.button == button)) return;
  caption.pointer = pointer;
  caption.button = button;
  state_->dirty = true;
}
void Runtime::release_keys() {
  if (state_->input.keys_released) return;
  state_->input.keys_released = true;
  state_->input.modifiers = {};
  using physical_dispatch::Observation;
  state_->requests.actions.push(action::kind::Physical{
      std::nullopt, Observation::make(Observation::kReset, std::nullopt, false)});
}
float Runtime::fitted_content_height() {
  const bool fits = std::exchange(state_->layout.fits_content, true);
  const float content = state_->measure_content_height();
  state_->layout.fits_content = fits;
  return content;
}

bool Runtime::take_minimize() { return std::exchange(state_->requests.minimize, false); }
void Runtime::request_minimize() { state_->requests.minimize = true; }
std::optional<Runtime::ResizeRequest> Runtime::take_resize_request() {
  const std::optional<std::array<float, 2>> size = std::exchange(state_->layout.resize_request, {});
  if (!size) return std::nullopt;
  return ResizeRequest{*size, std::exchange(state_->layout.resize_spring, {})};
}

bool Runtime::frame(double dt) { return state_->frame(dt); }
bool Runtime::frame_split(double lead, double step) { return state_->frame_split(lead, step); }
bool Runtime::stale() const { return state_->stale(); }
void Runtime::in_transaction(const std::function<void(AppState&, el::tx::Tx&)>& hook) {
  el::tx::Tx sink = state_->transaction();
  hook(state_->state, sink);
  state_->latch_requests(sink);
  action::merge(state_->requests.tx, std::move(sink));
  state_->dirty = true;
}
bool Runtime::update_if(std::move_only_function<bool(AppState&, el::tx::Tx&)> update) {
  return state_->update_if(std::move(update));
}

std::array<float, 2> Runtime::viewport() const { return state_->layout.viewport; }
float Runtime::scale() const { return state_->layout.scale; }
const AppState& Runtime::app_state() const { return state_->state; }
std::span<const render::Instance> Runtime::instances() const { return state_->paint.instances; }
text::TextSystem& Runtime::text() { return *state_->layout.text; }
std::array<float, 4> Runtime::clear_color() const { return state_->clear_color(); }
bool Runtime::srgb_blend() const { return state_->paint.srgb_blend; }
std::optional<bool> Runtime::backdrop_dark() const { return state_->backdrop_dark(); }
bool Runtime::key_secret() { return state_->key_secret(); }
bool Runtime::has_scroller() const {
  return std::ranges::any_of(state_->layout.nodes, [](const types::Node& n) {
    return n.cold->scroll != types::ScrollViewport::None ||
           n.cold->scroll_x_kind != types::ScrollXKind::None;
  });
}
std::vector<elements::ElementInfo> Runtime::elements() const { return state_->elements(); }

// ---- The window's chrome ----

void Runtime::set_titlebar_inset(float width) {
  // Bit for bit, so that a NaN never counts as unchanged.
  if (std::bit_cast<std::uint32_t>(width) ==
      std::bit_cast<std::uint32_t>(state_->requests.titlebar_inset))
    return;
  state_->requests.titlebar_inset = width;
  state_->dirty = true;
}
void Runtime::set_chrome_insets(const quarl::titlebar::ChromeInsets& insets) {
  if (insets.bits() == state_->requests.chrome_insets.bits()) return;
  state_->requests.chrome_insets = insets;
  state_->dirty = true;
}
void Runtime::set_caption(const quarl::titlebar::caption::State& caption) {
  if (caption == state_->layout.caption) return;
  state_->layout.caption = caption;
  state_->dirty = true;
}
const quarl::titlebar::TitlebarSet& Runtime::titlebar_set() const {
  return state_->requests.titlebar_set;
}

std::optional<quarl::titlebar::caption::Button> Runtime::caption_button_at(float x, float y) const {
  using quarl::titlebar::caption::Button;
  const WindowState& rt = *state_;
  const std::optional<std::uint32_t> t = rt.primary_target(x, y);
  if (!t) return std::nullopt;
  const types::Node& n = rt.layout.nodes[*t];
  const std::optional<std::uint32_t> parent = n.parent;
  if (!n.key || !parent || rt.layout.nodes[*parent].key != "quarl-caption") return std::nullopt;
  if (*n.key == "quarl-caption-minimize") return Button::Minimize;
  if (*n.key == "quarl-caption-maximize") return Button::Maximize;
  if (*n.key == "quarl-caption-close") return Button::Close;
  return std::nullopt;
}

bool Runtime::drag_region_at(float x, float y) const {
  const WindowState& rt = *state_;
  const std::optional<std::uint32_t> t = rt.primary_target(x, y);
  if (!t || (rt.input.modal_index && rt.input_blocked(*t))) return false;
  const types::Node& n = rt.layout.nodes[*t];
  const el::handler_set::Handlers& h = *n.handlers;
  if (!n.titlebar_region || h.on_press || h.on_double_press || h.on_drag ||
      rt.drag_out_source(*t) || rt.textbox_input(*t))
    return false;
  return !rt.requests.titlebar.completes(rt.motion.now, x, y, rt.input.double_click_interval);
}

// ---- What a host's renderer reads ----

std::span<pixels::ImagePage> Runtime::image_pages() { return state_->paint.images.pages(); }
bool Runtime::images_pending() const {
  for (const pixels::ImagePage& page : state_->paint.images.pages())
    if (page.dirty) return true;
  return false;
}
bool Runtime::glyphs_pending() const {
  if (!state_->layout.text) return false;
  for (const auto& page : state_->layout.text->glyph_atlas().pages())
    if (page.dirty) return true;
  return false;
}
std::span<const native_surface::SurfaceDraw> Runtime::surface_draws() const {
  return state_->paint.surface_draws;
}
std::span<const system_material::Request> Runtime::material_regions() const {
  return state_->paint.material_regions;
}

std::array<float, 4> Runtime::surface_clear_color() const {
  const WindowState& rt = *state_;
  std::optional<color::Color> fill;
  std::size_t root = 0;
  if (!rt.layout.nodes.empty() && rt.layout.nodes[0].key == "quarl-frame") root = 1;
  if (root < rt.layout.nodes.size()) {
    const types::Node& node = rt.layout.nodes[root];
    fill = rt.motion.color(node.id, quarl_motion::scene::kFill, 5, node.paint.fill_color);
  }
  if (rt.paint.transparent) return {0, 0, 0, 0};
  if (!fill) return {0, 0, 0, 1};
  const color::Color c = render::blend::encode(*fill, rt.paint.srgb_blend);
  return {c.r, c.g, c.b, 1};
}

std::size_t Runtime::node_count() const { return state_->layout.nodes.size(); }
std::uint64_t Runtime::glyphs_drawn() const { return state_->paint.glyphs_drawn; }

// ---- What tooling reads ----

std::span<const types::Node> Runtime::nodes() const { return state_->layout.nodes; }
std::optional<std::array<double, 2>> Runtime::scroll_offset(std::uint64_t node) const {
  const auto found = state_->scrolling.scrolls.find(node);
  if (found == state_->scrolling.scrolls.end()) return std::nullopt;
  return std::array<double, 2>{found->second.offset_x, found->second.offset_y};
}
std::vector<std::string> Runtime::take_event_log() {
  return std::exchange(state_->tooling.event_log, {});
}
std::vector<Runtime::Track> Runtime::touched_tracks() const {
  std::vector<Track> out;
  for (WindowState::Touched& t : state_->touched_tracks())
    out.push_back({std::move(t.element), t.property, t.running});
  return out;
}
const quarl_motion::scene::Scene& Runtime::scene() const { return state_->motion.scene; }
std::vector<std::string_view> Runtime::animation_sources() const {
  return state_->motion.anim_sources.names();
}
bool Runtime::pressing() const { return state_->input.pressed.has_value(); }
bool Runtime::nodes_entered() const { return state_->motion.nodes_entered; }
double Runtime::motion_clock() const { return state_->motion.motion_clock; }
float Runtime::time_scale() const { return state_->motion.time_scale; }
std::unordered_set<std::string, FxHash, std::equal_to<>> Runtime::blank_leaves() const {
  return state_->blank_leaves();
}
std::map<std::string, video::Snapshot> Runtime::videos() const { return state_->videos(); }
const std::optional<std::vector<std::string>>& Runtime::warnings() const {
  return state_->tooling.warnings;
}
std::optional<oculet::json::Value> Runtime::popup_json() const { return state_->popup_json(); }
std::optional<oculet::json::Value> Runtime::file_dialog_json() const {
  if (!state_->requests.file_dialog) return std::nullopt;
  return state_->requests.file_dialog->to_json();
}
const std::optional<help::Tip>& Runtime::tooltip() const { return state_->input.help.shown; }
a11y::bridge::TreeUpdate Runtime::accessibility_tree() const {
  return state_->accessibility_tree();
}

// ---- The events a host hears, handed to the runtime ----

void Runtime::window_focus(bool focused) { state_->window_focus(focused); }
void Runtime::move_pointer(float x, float y, bool deliver) { state_->move_pointer(x, y, deliver); }
void Runtime::pointer_leave() { state_->pointer_leave(); }
void Runtime::pointer_down(float x, float y) { state_->pointer_down(x, y); }
void Runtime::pointer_up(float x, float y) { state_->pointer_up(x, y); }
void Runtime::release_capture(float x, float y) { state_->release_capture(x, y); }
void Runtime::pointer_left() {
  if (state_->pointer_engaged()) {
    // Honoured when the capture ends; the wheel gesture ends now.
    state_->wheel_lost();
    state_->input.press_flags.left_while_pressed = true;
    return;
  }
  state_->pointer_leave();
  state_->refresh_hover_within();
}
void Runtime::cancel_pointer() { state_->cancel_pointer(); }
void Runtime::primary_up(float x, float y) {
  if (other_button_pressed())
    state_->input.pointer = std::array<float, 2>{x, y};
  else
    state_->release_capture(x, y);
}
void Runtime::secondary_down(float x, float y) { state_->secondary_down(x, y); }
void Runtime::secondary_up(float x, float y) { state_->secondary_up(x, y); }
void Runtime::button_down(Button button, std::uint16_t code, float x, float y) {
  state_->button_down(button, code, x, y);
}
void Runtime::button_up(Button button, std::uint16_t code, float x, float y) {
  state_->button_up(button, code, x, y);
}

void Runtime::wheel_event(const el::handler_set::WheelEvent& event) { state_->wheel_event(event); }
void Runtime::scroll_step(float x, float y, float dx, float dy) {
  el::handler_set::WheelEvent e;
  e.point = {x, y};
  e.phase = 1;
  if (dx != 0) {
    e.delta = {dx, dy};
    return state_->wheel_event(e);
  }
  const bool handled = std::ranges::any_of(state_->layout.nodes, [](const types::Node& n) {
    return !n.hidden && n.handlers->gestures && n.handlers->gestures->on_wheel;
  });
  if (!handled) return state_->wheel(x, y, dy);
  if (dy == 0) return;
  e.delta = {0, dy};
  state_->wheel_event(e);
}
void Runtime::magnify_event(const el::handler_set::GestureEvent& event) {
  state_->magnify_event(event);
}
void Runtime::rotate_event(const el::handler_set::GestureEvent& event) {
  state_->rotate_event(event);
}
void Runtime::smart_magnify(float x, float y) { state_->smart_magnify(x, y); }
void Runtime::fling(float x, float y, float vy) { state_->fling(x, y, vy); }
void Runtime::fling_xy(float x, float y, float vx, float vy) { state_->fling_xy(x, y, vx, vy); }
void Runtime::wheel(float x, float y, float dy) { state_->wheel(x, y, dy); }
void Runtime::wheel_began() { state_->wheel_began(); }
void Runtime::wheel_ended() { state_->wheel_ended(); }

void Runtime::queue_key(const edit::keys::KeyEvent& event, bool to_stage) {
  state_->queue_key(event, to_stage);
}
void Runtime::key_repeat(const edit::keys::KeyEvent& event) {
  state_->requests.actions.push(action::kind::Key{event, true, false});
}
void Runtime::queue_key_up(const edit::keys::KeyEvent& event) {
  state_->requests.actions.push(action::kind::KeyUp{event});
}
void Runtime::physical_key(const physical_dispatch::Observation& observation,
                           std::optional<physical_dispatch::Fallback> fallback) {
  state_->requests.actions.push(action::kind::Physical{std::move(fallback), observation});
}
void Runtime::observe_mods(const physical_dispatch::Observation& observation) {
  state_->observe_mods(observation);
}
bool Runtime::physical_then(const physical_dispatch::Observation& observation,
                            std::optional<edit::keys::KeyEvent> event, std::optional<char32_t> base,
                            std::optional<physical_dispatch::Unhandled> unhandled) {
  return state_->physical_then(observation, std::move(event), base, std::move(unhandled));
}
bool Runtime::physical_observation(const physical_dispatch::Observation& observation) {
  return state_->physical_observation(observation);
}
void Runtime::physical_input(const physical_dispatch::Observation& observation) {
  state_->physical_input(observation);
}
bool Runtime::key_up(edit::keys::KeyEvent event) { return state_->key_up(std::move(event)); }
bool Runtime::key_releases_wanted() const {
  if (!state_->requests.actions.empty() || state_->dirty) return true;
  return std::ranges::any_of(state_->layout.nodes,
                             [](const types::Node& n) { return n.focus && n.focus->on_key_up; });
}
void Runtime::ime(edit::ime::Ime ime) {
  state_->requests.actions.push(action::kind::Ime{std::move(ime)});
}
bool Runtime::accepts_paste() const { return state_->accepts_paste(); }

void Runtime::touch(std::uint64_t finger, touch_input::Phase phase, float x, float y, double t) {
  state_->touch(finger, phase, x, y, t);
}
bool Runtime::touching() const { return state_->input.touch_state.has_value(); }

void Runtime::titlebar_drag_started(float x, float y) {
  state_->requests.titlebar.press_region(state_->motion.now, x, y,
                                         state_->input.double_click_interval);
  state_->requests.titlebar.press_outcome.reset();
}
void Runtime::set_titlebar_band(float height) { state_->requests.titlebar.height = height; }
std::optional<bool> Runtime::take_titlebar_press() {
  return std::exchange(state_->requests.titlebar.press_outcome, std::nullopt);
}
std::optional<drag_out::DragOutStart> Runtime::take_drag_out() {
  std::optional<drag_out::Pending> pending = std::exchange(state_->requests.drag_out, std::nullopt);
  if (!pending) return std::nullopt;
  return std::move(pending->start);
}
Rc<std::vector<std::pair<std::string, drag_out::DragOutcome>>> Runtime::drag_outcomes() const {
  return state_->requests.drag_outcomes;
}

bool Runtime::secure_focus() {
  const auto f = state_->focused_input();
  if (!f) return false;
  // The application's model when bound.
  if (!f->input->on_edit || !state_->state.has_value()) return f->input->edit.secure;
  states::States st = state_->handler_states();
  return f->input->on_edit(st).secure;
}
std::optional<quarl::Rect> Runtime::composition_area() const {
  if (!state_->input.caret || !state_->focused_input()) return std::nullopt;
  return state_->input.caret->second;
}
cursor::Cursor Runtime::cursor() const { return state_->cursor(); }
std::vector<platform::macos::help::Tip> Runtime::native_tips() const {
  if (!state_->input.help.native) return {};
  return state_->input.help.native_regions;
}
bool Runtime::cancel_drag() { return state_->cancel_drag(); }
bool Runtime::press_cancelled() const {
  return state_->input.pressed && state_->input.pressed->cancelled;
}
bool Runtime::other_button_pressed() const {
  return state_->input.pressed && state_->input.pressed->button != Button::Primary;
}
void Runtime::paste(clipboard::content::ClipboardContent content) {
  state_->requests.actions.push(action::kind::Paste{std::move(content), std::nullopt});
}

void Runtime::drag_files(std::vector<std::string> paths, std::optional<std::array<float, 2>> at) {
  state_->drag_files(std::move(paths), at);
}
bool Runtime::drag_files_to(std::optional<std::array<float, 2>> at) {
  return state_->drag_files_to(at);
}
void Runtime::drop_files(std::vector<std::string> paths, std::optional<std::array<float, 2>> at) {
  state_->drop_files(std::move(paths), at);
}
void Runtime::drag_files_leave() { state_->drag_files_leave(); }
bool Runtime::dragging_files(const std::vector<std::string>& paths) const {
  return state_->input.file_drag.active && state_->input.file_drag.paths == paths;
}

std::expected<void, popup_menu::PopupMenuError> Runtime::resolve_popup(
    std::optional<std::string> item) {
  return state_->resolve_popup(std::move(item));
}
std::expected<void, file_dialog::FileDialogError> Runtime::resolve_file_dialog(
    std::optional<std::string> path) {
  return state_->resolve_file_dialog(std::move(path));
}
bool Runtime::set_viewport(float width, float height, float scale) {
  return state_->set_viewport(width, height, scale);
}
bool Runtime::change_viewport(float width, float height, float scale) {
  return frames::change_viewport(state_->layout, state_->motion, width, height, scale);
}
bool Runtime::set_window_origin(float x, float y) { return state_->set_window_origin(x, y); }
std::array<float, 2> Runtime::window_origin() const { return state_->layout.window_origin; }
bool Runtime::set_visible(bool visible) { return state_->motion.live_wake->visible(visible); }
bool Runtime::live_visible() const { return state_->motion.live_wake->is_visible(); }
void Runtime::recheck_caret() {
  state_->dirty = true;
  state_->layout.applied_caret_check = false;
}
void Runtime::trace_events() { state_->tooling.trace_names.emplace(); }

std::optional<std::array<float, 2>> Runtime::pointer() const { return state_->input.pointer; }
std::optional<std::array<float, 2>> Runtime::find(std::string_view key) const {
  return state_->find(key);
}

// ---- The window's requests ----

std::optional<el::tx::WindowRequest> Runtime::take_window_request() {
  return std::exchange(state_->requests.window_request, std::nullopt);
}
std::optional<el::tx::WindowRequest> Runtime::window_request() const {
  return state_->requests.window_request;
}
bool Runtime::popup_waiting() const { return !state_->requests.popup_requests.empty(); }
void Runtime::open_popup_headless() { state_->open_popup_headless(); }
bool Runtime::file_dialog_open() const { return state_->requests.file_dialog.has_value(); }
void Runtime::forget_file_dialog() {
  state_->requests.file_dialog.reset();
  state_->requests.current_dialog_id.reset();
}
void Runtime::fail_file_dialog(std::string_view message) {
  if (!state_->requests.file_dialog) return;
  const std::uint64_t id = state_->requests.file_dialog->id;
  in_transaction([&](AppState&, el::tx::Tx& tx) {
    state_->run_file_dialog(id, std::unexpected(file_dialog::FileDialogError{std::string(message)}),
                            tx);
  });
}
bool Runtime::minimize_requested() const { return state_->requests.minimize; }
bool Runtime::take_title_changed() { return std::exchange(state_->requests.title.changed, false); }
const std::optional<std::string>& Runtime::title() const { return state_->requests.title.title; }
bool Runtime::take_toggle_maximized() {
  return std::exchange(state_->requests.toggle_maximized, false);
}
bool Runtime::take_toggle_full_screen() {
  return std::exchange(state_->requests.toggle_full_screen, false);
}
bool Runtime::window_frame_requested() const { return state_->requests.window_frame.has_value(); }
const file_dialog::Pending* Runtime::take_file_dialog_to_show() {
  if (!state_->requests.file_dialog || state_->requests.file_dialog->shown) return nullptr;
  state_->requests.file_dialog->shown = true;
  return &*state_->requests.file_dialog;
}
void Runtime::cancel_file_dialogs() { state_->cancel_file_dialogs(); }
void Runtime::refuse_file_dialog(std::string_view message) { state_->refuse_file_dialog(message); }
bool Runtime::receive_clipboard(clipboard::Client& clipboard) {
  return clipboard_link::receive(*state_, clipboard);
}
void Runtime::flush_clipboard(clipboard::Client& clipboard) {
  clipboard_link::flush(*state_, clipboard);
}
void Runtime::read_paste(clipboard::Client& clipboard) { clipboard_link::read(*state_, clipboard); }

// ---- Work, live values and timers ----

bool Runtime::pending_work() const {
  const WindowState& rt = *state_;
  return rt.dirty || !rt.requests.actions.empty() || action::asks_for_frame(rt.requests.tx) ||
         rt.requests.window_frame || !rt.requests.popup_requests.empty() ||
         rt.requests.window_request || rt.requests.minimize || frames::pending_work(rt);
}
bool Runtime::actions_queued() const { return !state_->requests.actions.empty(); }
bool Runtime::hidden_work_queued() const {
  using namespace action::kind;
  for (const auto& queued : state_->requests.actions.entries()) {
    const action::Action& a = queued.action;
    if (std::holds_alternative<WindowFocus>(a) || std::holds_alternative<Physical>(a) ||
        std::holds_alternative<FileDrag>(a) || std::holds_alternative<Key>(a) ||
        std::holds_alternative<KeyUp>(a) || std::holds_alternative<FileDialogResult>(a))
      return true;
  }
  return false;
}
bool Runtime::live_pending() const { return state_->motion.live_pending; }
bool Runtime::live_busy() const {
  return state_->motion.live_wake && state_->motion.live_wake->is_visible() &&
         state_->motion.live_pending;
}
bool Runtime::live_wants_frame() const {
  const WindowState& rt = *state_;
  return rt.motion.live_wake->is_visible() &&
         (!rt.motion.live_subscriptions.empty() || rt.motion.live_pending ||
          rt.motion.live_wake->pending());
}

Runtime::Timers Runtime::timers() const {
  const WindowState& rt = *state_;
  return {rt.motion.clock_start, rt.requests.pending_wakes.first(), rt.requests.timer_frame_due,
          rt.motion.now};
}
double Runtime::clock_reading() const {
  if (!state_->motion.clock_start) return state_->motion.now;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       *state_->motion.clock_start)
      .count();
}
std::optional<std::chrono::steady_clock::time_point> Runtime::clock_start() const {
  return state_->motion.clock_start;
}
bool Runtime::poll_hidden() { return state_->poll_hidden(); }
std::optional<bool> Runtime::resting_wake() { return state_->resting_wake(); }
void Runtime::resting_wake_frame(bool park) { state_->resting_wake_frame(park); }
void Runtime::cancel_timer_frame() { state_->cancel_timer_frame(); }
void Runtime::forget_timer_frame() { state_->requests.timer_frame_due.reset(); }
void Runtime::schedule_deferred_wakes() {
  state_->schedule_wakes_from(std::exchange(state_->requests.tx.wakes, {}), state_->motion.now);
}
void Runtime::rest() {
  const double reading = clock_reading();
  state_->schedule_wakes_from(std::exchange(state_->requests.tx.wakes, {}), reading);
}
bool Runtime::animating() const { return state_->motion.animating; }
void Runtime::interaction_presented(std::chrono::steady_clock::time_point present,
                                    std::optional<std::chrono::steady_clock::time_point> display) {
  state_->interaction_presented(present, display);
}
bool Runtime::report_screen_rects() { return state_->report_rects(false, true); }

// ---- What the host tells, and reads ----

void Runtime::clear_memo() { state_->layout.memo.clear(); }
void Runtime::mark_layout_dirty() { state_->layout.store.mark_all_dirty(); }
void Runtime::request_relayout() {
  state_->dirty = true;
  state_->layout.needs_relayout = true;
}

bool Runtime::dark() const { return state_->paint.dark; }
bool Runtime::reduced_motion() const { return state_->motion.reduced_motion; }
bool Runtime::transparent() const { return state_->paint.transparent; }
bool Runtime::fits_content() const { return state_->layout.fits_content; }
bool Runtime::committed() const { return state_->layout.commit_count > 0; }
bool Runtime::has_playground() const { return state_->playground.browser != nullptr; }
bool Runtime::has_text() const { return state_->layout.text != nullptr; }
tooling::Chrome Runtime::headless_chrome(const tooling::Chrome& given,
                                         const std::optional<quarl::titlebar::TitleBar>& window,
                                         bool no_chrome) {
  return state_->headless_chrome(given, window, no_chrome);
}

}  // namespace quarl::runtime

// The presenters and the accessibility link as hosts reach them, through the facade.
namespace quarl::popup_menu {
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
