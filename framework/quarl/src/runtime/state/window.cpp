/*
 * Builds a window's record from the application, view and text system moved into it, and picks the
 * states its handlers and row builders work on. An attached playground browser takes precedence
 * over the application's own states.
 */
#include "runtime/state/window.h"

#include <algorithm>

#include "edit/keys.h"
#include "el/el.h"
#include "el/input.h"
#include "live/source.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/trace.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/input_click.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "text/text_system.h"
#include "video/video.h"

namespace quarl::runtime {

WindowState::WindowState(AppState app, View app_view, bool dark_, text::TextSystem text_system,
                         float width, float height, float scale_, std::uint32_t setting_) {
  setting = setting_;
  // The scene and the layout each keep the scale, and both are set from the same argument here.
  motion.scene.set_pixel_scale(scale_);
  state = std::move(app);
  view = std::move(app_view);
  layout.text = std::make_unique<text::TextSystem>(std::move(text_system));
  paint.dark = dark_;
  layout.viewport = {width, height};
  layout.scale = scale_;
  scroll_bar_host.id = system_settings::next_scroll_bar_host_id();
  layout.store = quarl_layout::store::LayoutStore();
  motion.live_wake = live::Wake::create([] {});
  motion.live_token = std::make_shared<const live::ReaderToken>();
  requests.drag_outcomes = make_rc<std::vector<std::pair<std::string, drag_out::DragOutcome>>>();
  input.selection_snapshot = make_rc<std::optional<selectable::Snapshot>>();
}

// Takes no id from the counter, so the scroll-bar host keeps id 0, below the counter's first.
WindowState::WindowState() = default;

WindowState::~WindowState() = default;

states::States handler_states(WindowState& w) {
  // Checked before the playground is considered, so a handler needs an application state even
  // while a browser is attached.
  if (!w.state.has_value()) quarl::fatal("a handler ran in a runtime without an application state");
  return handler_states_ref(w);
}

// Skips the presence check, so rows can be built without the fatal stop in `handler_states`.
states::States handler_states_ref(WindowState& w) {
  return w.playground.browser ? w.playground.browser->states(w.state) : w.state.states();
}

}  // namespace quarl::runtime
