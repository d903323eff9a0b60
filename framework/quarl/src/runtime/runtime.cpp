#include "runtime/runtime.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "a11y/bridge.h"
#include "color/color.h"
#include "common/json.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "file_dialog/pending.h"
#include "frame/surface_stats.h"
#include "native_surface/surface.h"
#include "pixels/image_atlas.h"
#include "quarl_base/fx.h"
#include "quarl_motion/scene/scene.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/elements.h"
#include "runtime/input/action.h"
#include "runtime/input/physical_dispatch.h"
#include "runtime/paint/help.h"
#include "runtime/scroll/state.h"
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

}  // namespace quarl::runtime
