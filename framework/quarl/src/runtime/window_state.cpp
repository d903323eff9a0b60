/*
 * Builds a window's record and answers questions that other phases ask about it. The constructor
 * fills the per-phase records and installs a wake that does nothing, which set_live_waker later
 * replaces. The remaining functions compare the present state with what was recorded before:
 * whether a node's reconciliation can be carried over, whether the key index fits a node list, and
 * whether the caret differs from the stored one.
 */
#include "runtime/window_state.h"

#include <algorithm>

#include "edit/keys.h"
#include "el/el.h"
#include "el/input.h"
#include "live/source.h"
#include "quarl_layout/store.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/trace.h"
#include "runtime/elements.h"
#include "runtime/focus/focus.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/live_latch.h"
#include "runtime/motion/order.h"
#include "runtime/motion/text_flights.h"
#include "runtime/pipeline/viewport.h"
#include "runtime/selection/model.h"
#include "runtime/selection/selection.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/action.h"
#include "runtime/state/event_log.h"
#include "runtime/state/input_click.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "text/text_system.h"
#include "video/video.h"

namespace quarl::runtime {

WindowState::WindowState(AppState app, View app_view, bool dark_, text::TextSystem text_system,
                         float width, float height, float scale_, std::uint32_t setting_) {
  setting = setting_;
  // The scale goes to the scene here and to the layout below; the two must agree.
  motion.scene.set_pixel_scale(scale_);
  state = std::move(app);
  view = std::move(app_view);
  layout.text = std::make_unique<text::TextSystem>(std::move(text_system));
  paint.dark = dark_;
  layout.viewport = {width, height};
  layout.scale = scale_;
  scroll_bar_host.id = system_settings::next_scroll_bar_host_id();
  layout.store = quarl_layout::store::LayoutStore();
  // Live sources can subscribe before the host supplies its waker, since there is already a wake
  // to hold.
  motion.live_wake = live::Wake::create([] {});
  motion.live_token = std::make_shared<const live::ReaderToken>();
  requests.drag_outcomes = make_rc<std::vector<std::pair<std::string, drag_out::DragOutcome>>>();
  input.selection_snapshot = make_rc<std::optional<selectable::Snapshot>>();
}

void set_live_waker(MotionState& motion, LayoutState& layout, std::function<void()> waker) {
  // Subscriptions made so far hold the old wake: every source is subscribed again with the new one.
  const bool visible = !motion.live_wake || motion.live_wake->is_visible();
  motion.live_wake = live::Wake::create(std::move(waker));
  // The new wake takes over the old one's visibility before anything subscribes to it; without an
  // old wake the window counts as visible.
  motion.live_wake->visible(visible);
  motion.live_subscriptions.clear();
  live_latch::subscribe_live(motion, layout);
}

// A single failed check makes the node unclean. The cheap comparisons of id and box come before
// the lookups in the scene and the restart lists.
bool node_clean_for_apply(const MotionState& motion, const LayoutState& layout,
                          const types::Node& current, const types::Node& previous,
                          bool animating_unclean) {
  if (current.id != previous.id) return false;
  if (!(current.layout_box == previous.layout_box)) return false;
  if (animating_unclean && motion.scene.store().is_node_animating(current.id)) return false;
  const std::optional<quarl_motion::scene::Phase> phase = motion.scene.phase(current.id);
  // A node that is unknown to the scene, or in a phase other than present, has to go through
  // apply.
  if (!phase || phase->kind != quarl_motion::scene::Phase::Kind::kPresent) return false;
  if (previous.apply_hold != 0) return false;
  if (current.cold.is_some() && (current.cold->named_spring || current.cold->looping)) return false;
  const auto same_id = [&](const auto& item) { return item.first == current.id; };
  if (std::any_of(motion.entering_restarts.begin(), motion.entering_restarts.end(), same_id))
    return false;
  if (std::find(motion.aspect_changed.begin(), motion.aspect_changed.end(), current.id) !=
      motion.aspect_changed.end())
    return false;
  // Past the checks above, a node without text is clean. Text with a negative line factor needs no
  // record; other text needs one without entries whose length equals the content's, so 12 bytes of
  // content need a recorded length of 12.
  if (!current.text) return true;
  const el::text_spec::TextSpec& spec = **current.text;
  if (spec.line_factor < 0) return true;
  const auto record = layout.text_records.find(current.id.value);
  return record != layout.text_records.end() && record->second.entries.empty() &&
         record->second.length == spec.content.view().size();
}

WindowState::WindowState() = default;

std::optional<std::pair<std::uint32_t, layout_read::Box>> highlight_target_with(
    const LayoutState& layout, std::span<const types::Node> list,
    std::optional<std::string_view> scope, std::string_view target) {
  // The index is passed on only when it describes this very list and generation; otherwise the
  // search gets null and runs without it.
  const bool current = layout.key_index.describes(list, layout.node_generation);
  return layout_read::highlight_target_with(layout, list, scope, target,
                                            current ? &layout.key_index : nullptr);
}

WindowState::~WindowState() = default;

// The first focused input ends the search even if it yields no rectangle. The caret is then empty,
// so a stored one is cleared and reported as a change.
bool caret_moved(InputState& input, const std::vector<types::Node>& list,
                 const std::function<std::optional<Rect>(const std::vector<types::Node>&,
                                                         std::size_t)>& caret_rect) {
  Caret found;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].input || !list[i].input->edit.focused) continue;
    if (std::optional<Rect> rect = caret_rect(list, i)) found.emplace(list[i].path, *rect);
    break;
  }
  return keep_caret(input, std::move(found));
}

bool pointer_engaged(const InputState& input, const RequestState& requests) {
  return input.pressed || input.secondary_pressed || input.input_click.pressed || requests.drag_out;
}

bool keep_caret(InputState& input, Caret when) {
  if (when == input.caret) return false;
  // Rectangles compare exactly: a NaN never equals, so a NaN caret counts as moved.
  input.caret = std::move(when);
  return true;
}

}  // namespace quarl::runtime
