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
#include "runtime/focus/route.h"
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
#include "runtime/state/types.h"
#include "text/text_system.h"
#include "video/video.h"

namespace quarl::runtime {

WindowState::WindowState(AppState app, View app_view, bool dark_, text::TextSystem text_system,
                         float width, float height, float scale_, std::uint32_t setting_) {
  setting = setting_;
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

void WindowState::set_live_waker(std::function<void()> waker) {
  // Subscriptions made so far hold the old wake: every source is subscribed again with the new one.
  const bool visible = !motion.live_wake || motion.live_wake->is_visible();
  motion.live_wake = live::Wake::create(std::move(waker));
  motion.live_wake->visible(visible);
  motion.live_subscriptions.clear();
  live_latch::subscribe_live(motion, layout);
}

bool WindowState::node_clean_for_apply(const types::Node& current, const types::Node& previous,
                                       bool animating_unclean) const {
  if (current.id != previous.id) return false;
  if (!(current.layout_box == previous.layout_box)) return false;
  if (animating_unclean && motion.scene.store().is_node_animating(current.id)) return false;
  const std::optional<quarl_motion::scene::Phase> phase = motion.scene.phase(current.id);
  if (!phase || phase->kind != quarl_motion::scene::Phase::Kind::kPresent) return false;
  if (previous.apply_hold != 0) return false;
  if (current.cold.is_some() && (current.cold->named_spring || current.cold->looping)) return false;
  const auto same_id = [&](const auto& item) { return item.first == current.id; };
  if (std::any_of(motion.entering_restarts.begin(), motion.entering_restarts.end(), same_id))
    return false;
  if (std::find(motion.aspect_changed.begin(), motion.aspect_changed.end(), current.id) !=
      motion.aspect_changed.end())
    return false;
  if (!current.text) return true;
  const el::text_spec::TextSpec& spec = **current.text;
  if (spec.line_factor < 0) return true;
  const auto record = layout.text_records.find(current.id.value);
  return record != layout.text_records.end() && record->second.entries.empty() &&
         record->second.length == spec.content.view().size();
}

WindowState::WindowState() = default;

bool WindowState::leaving(std::uint32_t i) const { return focus_order::leaving(layout, motion, i); }

bool WindowState::reachable(std::uint32_t i) const {
  return focus_order::reachable(input, layout, motion, i);
}

std::vector<std::uint32_t> WindowState::tab_order() const {
  return focus_order::tab_order(input, layout, motion);
}

void WindowState::refresh_modal_index() { focus_order::refresh_modal_index(input, layout, motion); }

std::optional<std::uint32_t> WindowState::node(std::string_view key) const {
  return routing::node(layout, motion, key);
}

void WindowState::report_hover(std::string key, bool hovered_now) {
  routing::report_hover(input, requests, std::move(key), hovered_now);
}

std::vector<std::array<std::uint32_t, 3>> WindowState::selection_ranges() const {
  return selectable::selection_ranges(selectable::parts_of(*this));
}

void WindowState::apply_select_request(const el::tx::SelectRequest& request, bool quiet) {
  selectable::apply_select_request(*this, request, quiet);
}

std::vector<action::Action> WindowState::selection_changes() {
  return selectable::selection_changes(*this);
}

std::pair<Rect, Vec2> WindowState::text_extent(std::uint32_t i, Vec2 origin) const {
  return text_flights::text_extent(layout, i, origin);
}

void WindowState::capture_flights() { text_flights::capture_flights(motion, layout, paint); }

void WindowState::draw_text_flights() { text_flights::draw_text_flights(motion, layout, paint); }

std::vector<bool> WindowState::drew_nothing() const {
  return motion_order::drew_nothing(layout, motion, paint);
}

void WindowState::sync_time_scales(std::span<const types::Node> list, std::vector<float>& scales,
                                   bool ignore_own) {
  motion_order::sync_time_scales(motion, list, scales, ignore_own);
}

void WindowState::catch_loops_up() { motion_order::catch_loops_up(motion); }

void WindowState::update_layer_paint_order() {
  motion_order::update_layer_paint_order(paint, layout, scrolling);
}

void WindowState::match_elements(std::span<const types::Node> previous, bool animate) {
  flights::match_elements(motion, layout, paint, tooling, previous, animate);
}

void WindowState::launch_elements(std::span<const types::Node> previous, bool animate) {
  flights::launch_elements(motion, layout, paint, previous, animate);
}

void WindowState::landing_flights() { flights::landing_flights(motion, layout); }

void WindowState::drop_departed_flights() { flights::drop_departed_flights(motion, layout); }

std::vector<std::uint32_t> WindowState::scroll_children(std::uint32_t i) const {
  return tracks::scroll_children(layout, motion, i);
}

std::optional<double> WindowState::stack_extent(std::uint32_t i) const {
  return tracks::stack_extent(layout, motion, i);
}

double WindowState::scroll_overflow(std::uint32_t i) const {
  return tracks::scroll_overflow(layout, motion, i);
}

double WindowState::scroll_overflow_x(std::uint32_t i) const {
  return tracks::scroll_overflow_x(layout, motion, i);
}

WindowState::TouchStep WindowState::step_touch_scroll(NodeId scroller, bool horizontal, double max,
                                                      float dt) {
  return tracks::step_touch_scroll(scrolling, scroller, horizontal, max, dt);
}

bool WindowState::step_growth(float dt) {
  return tracks::step_growth(layout, motion, scrolling, dt);
}

bool WindowState::step_scroll(float dt) {
  return tracks::step_scroll(layout, motion, scrolling, dt);
}

std::vector<elements::ElementInfo> WindowState::elements() const { return elements::all(*this); }

std::optional<std::array<float, 2>> WindowState::find(std::string_view key) const {
  return elements::find(*this, key);
}

std::unordered_set<std::string, quarl::FxHash, std::equal_to<>> WindowState::blank_leaves() const {
  return elements::blank_leaves(layout);
}

std::map<std::string, video::Snapshot> WindowState::videos() const {
  return elements::videos(layout);
}

std::optional<bool> WindowState::backdrop_dark() const {
  return elements::backdrop_dark(layout, paint, motion);
}

std::optional<el::pick::Picked> WindowState::pick(const el::pick::PickQuery& query) const {
  return elements::pick(layout, paint, motion, query);
}

layout_read::Box WindowState::placed(std::span<const types::Node> list, std::uint32_t i,
                                     bool window) const {
  return layout_read::placed(layout, scrolling, list, i, window);
}

std::optional<layout_read::Box> WindowState::layout_of(std::span<const types::Node> list,
                                                       const key_index::KeyIndex* index,
                                                       std::string_view key) const {
  return layout_read::layout_of(layout, scrolling, list, index, key);
}

void WindowState::text_boxes(std::span<const types::Node> list, std::uint32_t i,
                             std::uint32_t start, std::uint32_t end,
                             layout_read::Boxes& out) const {
  layout_read::text_boxes(layout, scrolling, list, i, start, end, out);
}

void WindowState::text_boxes_at(const types::Node& node, std::array<float, 2> origin,
                                std::uint32_t start, std::uint32_t end, layout_read::Boxes& out,
                                float zoom) const {
  layout_read::text_boxes_at(layout, node, origin, start, end, out, zoom);
}

std::vector<std::pair<std::size_t, layout_read::Box>> WindowState::highlight_boxes_in(
    const types::Node& node, std::array<float, 2> origin, float zoom) const {
  return layout_read::highlight_boxes_in(layout, node, origin, zoom);
}

std::optional<std::pair<std::uint32_t, layout_read::Box>> WindowState::highlight_target_with(
    std::span<const types::Node> list, std::optional<std::string_view> scope,
    std::string_view target) const {
  const bool current = layout.key_index.describes(list, layout.node_generation);
  return layout_read::highlight_target_with(layout, list, scope, target,
                                            current ? &layout.key_index : nullptr);
}

layout_read::Boxes WindowState::selection_boxes() const {
  return layout_read::selection_boxes(layout, scrolling, input, motion);
}

bool WindowState::layout_moved(std::optional<std::vector<layout_read::LayoutRead>> reads,
                               const ReadNodes* given, bool record) {
  return layout_read::layout_moved(layout, scrolling, input, motion, std::move(reads), given,
                                   record);
}

void WindowState::refresh_layout_seen() {
  layout_read::refresh_layout_seen(layout, scrolling, input, motion);
}

bool WindowState::report_rects(bool quiet, bool screen) {
  return layout_read::report_rects(layout, scrolling, motion, requests, quiet, screen);
}

bool WindowState::set_window_origin(float x, float y) {
  return layout_read::set_window_origin(layout, scrolling, motion, requests, x, y);
}

bool WindowState::set_viewport(float width, float height, float new_scale) {
  return frames::set_viewport(layout, motion, width, height, new_scale);
}
WindowState::~WindowState() = default;

bool WindowState::caret_moved(
    const std::vector<types::Node>& list,
    const std::function<std::optional<Rect>(const std::vector<types::Node>&, std::size_t)>&
        caret_rect) {
  Caret found;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].input || !list[i].input->edit.focused) continue;
    if (std::optional<Rect> rect = caret_rect(list, i)) found.emplace(list[i].path, *rect);
    break;
  }
  return keep_caret(std::move(found));
}

bool WindowState::pointer_engaged() const {
  return input.pressed || input.secondary_pressed || input.input_click.pressed || requests.drag_out;
}

bool WindowState::keep_caret(Caret when) {
  if (when == input.caret) return false;
  // Rectangles compare exactly: a NaN never equals, so a NaN caret counts as moved.
  input.caret = std::move(when);
  return true;
}

}  // namespace quarl::runtime
