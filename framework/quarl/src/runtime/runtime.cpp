#include "runtime/runtime.h"

#include <cstddef>

#include "el/tx.h"
#include "frame/surface_stats.h"
#include "render/instance.h"
#include "runtime/elements.h"
#include "runtime/input/action.h"
#include "runtime/input/physical_dispatch.h"
#include "runtime/window_state.h"
#include "text/text_system.h"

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

void Runtime::start_title(std::string_view title) { state_->title.start(title); }
void Runtime::set_fits_content(bool fits) { state_->fits_content = fits; }
void Runtime::set_focus_hook(FocusFn hook) { state_->focus_fn.emplace(std::move(hook)); }
void Runtime::set_frame_poll(std::optional<Poll> poll) { state_->poll = std::move(poll); }
void Runtime::collect_warnings() { state_->warnings.emplace(); }

void Runtime::mark_dirty() { state_->dirty = true; }
void Runtime::repaint() {
  state_->dirty = true;
  state_->repaint = true;
}
void Runtime::set_dark(bool dark) {
  state_->dark = dark;
  state_->dirty = true;
}
void Runtime::set_reduced_motion(bool reduced) {
  if (reduced == state_->reduced_motion) return;
  state_->reduced_motion = reduced;
  state_->dirty = true;
}
void Runtime::set_full_keyboard_access(bool on) {
  if (on == state_->full_keyboard_access) return;
  state_->full_keyboard_access = on;
  state_->dirty = true;
}
void Runtime::set_system_accent(const std::array<float, 16>& accent) {
  bool same = true;
  for (std::size_t i = 0; i < accent.size(); ++i)
    same = same && accent[i] == state_->system_accent[i];
  if (same) return;
  state_->system_accent = accent;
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
void Runtime::set_double_click_interval(double seconds) { state_->double_click_interval = seconds; }
void Runtime::set_transparent(bool transparent) { state_->transparent = transparent; }
void Runtime::set_materials_attached(bool attached) { state_->materials_attached = attached; }
void Runtime::set_screen_origin(std::array<std::int32_t, 2> at) { state_->screen_origin = at; }
void Runtime::set_pointer(std::array<float, 2> at) { state_->pointer = at; }
void Runtime::start_clock(std::chrono::steady_clock::time_point at) { state_->clock_start = at; }
void Runtime::set_frame_time(std::chrono::steady_clock::time_point at) { state_->frame_time = at; }
void Runtime::set_surface_stats(std::shared_ptr<quarl::frame::surface_stats::Shared> stats) {
  state_->surface_stats = std::move(stats);
}
const quarl::titlebar::caption::State& Runtime::caption() const { return state_->caption; }
void Runtime::point_caption(std::uint8_t pointer, quarl::titlebar::caption::Button button) {
  quarl::titlebar::caption::State& caption = state_->caption;
  if (caption.pointer == pointer && (pointer == 0 || caption.button == button)) return;
  caption.pointer = pointer;
  caption.button = button;
  state_->dirty = true;
}
void Runtime::release_keys() {
  if (state_->keys_released) return;
  state_->keys_released = true;
  state_->modifiers = {};
  using physical_dispatch::Observation;
  state_->actions.push(action::kind::Physical{
      std::nullopt, Observation::make(Observation::kReset, std::nullopt, false)});
}
float Runtime::fitted_content_height() {
  const bool fits = std::exchange(state_->fits_content, true);
  const float content = state_->measure_content_height();
  state_->fits_content = fits;
  return content;
}

bool Runtime::take_minimize() { return std::exchange(state_->minimize, false); }
void Runtime::request_minimize() { state_->minimize = true; }
std::optional<Runtime::ResizeRequest> Runtime::take_resize_request() {
  const std::optional<std::array<float, 2>> size = std::exchange(state_->resize_request, {});
  if (!size) return std::nullopt;
  return ResizeRequest{*size, std::exchange(state_->resize_spring, {})};
}

bool Runtime::frame(double dt) { return state_->frame(dt); }
void Runtime::in_transaction(const std::function<void(AppState&, el::tx::Tx&)>& hook) {
  el::tx::Tx sink = state_->transaction();
  hook(state_->state, sink);
  state_->latch_requests(sink);
  action::merge(state_->tx, std::move(sink));
  state_->dirty = true;
}
bool Runtime::update_if(std::move_only_function<bool(AppState&, el::tx::Tx&)> update) {
  return state_->update_if(std::move(update));
}

std::array<float, 2> Runtime::viewport() const { return state_->viewport; }
float Runtime::scale() const { return state_->scale; }
const AppState& Runtime::app_state() const { return state_->state; }
std::span<const render::Instance> Runtime::instances() const { return state_->instances; }
text::TextSystem& Runtime::text() { return *state_->text; }
std::array<float, 4> Runtime::clear_color() const { return state_->clear_color(); }
bool Runtime::srgb_blend() const { return state_->srgb_blend; }
std::optional<bool> Runtime::backdrop_dark() const { return state_->backdrop_dark(); }
std::vector<elements::ElementInfo> Runtime::elements() const { return state_->elements(); }

}  // namespace quarl::runtime
