#include "runtime/runtime.h"

#include "el/tx.h"
#include "render/instance.h"
#include "runtime/elements.h"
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
void Runtime::collect_warnings() { state_->warnings.emplace(); }

bool Runtime::frame(double dt) { return state_->frame(dt); }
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
