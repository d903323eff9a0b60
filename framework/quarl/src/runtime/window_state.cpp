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
#include "runtime/input/action.h"
#include "runtime/input/click.h"
#include "runtime/input/route.h"
#include "runtime/motion/flights.h"
#include "runtime/motion/live_latch.h"
#include "runtime/motion/order.h"
#include "runtime/motion/text_flights.h"
#include "runtime/pipeline/viewport.h"
#include "runtime/selection/model.h"
#include "runtime/selection/selection.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/event_log.h"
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

void set_live_waker(MotionState& motion, LayoutState& layout, std::function<void()> waker) {
  // Subscriptions made so far hold the old wake: every source is subscribed again with the new one.
  const bool visible = !motion.live_wake || motion.live_wake->is_visible();
  motion.live_wake = live::Wake::create(std::move(waker));
  motion.live_wake->visible(visible);
  motion.live_subscriptions.clear();
  live_latch::subscribe_live(motion, layout);
}

bool node_clean_for_apply(const MotionState& motion, const LayoutState& layout, const types::Node& current, const types::Node& previous,
                                       bool animating_unclean)  {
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

bool leaving(const MotionState& motion, const LayoutState& layout, std::uint32_t i)  { return focus_order::leaving(layout, motion, i); }

bool reachable(const InputState& input, const MotionState& motion, const LayoutState& layout, std::uint32_t i)  {
  return focus_order::reachable(input, layout, motion, i);
}

std::vector<std::uint32_t> tab_order(const InputState& input, const MotionState& motion, const LayoutState& layout)  {
  return focus_order::tab_order(input, layout, motion);
}

void refresh_modal_index(InputState& input, MotionState& motion, LayoutState& layout) { focus_order::refresh_modal_index(input, layout, motion); }

std::optional<std::uint32_t> node(const MotionState& motion, const LayoutState& layout, std::string_view key)  {
  return routing::node(layout, motion, key);
}

void report_hover(InputState& input, RequestState& requests, std::string key, bool hovered_now) {
  routing::report_hover(input, requests, std::move(key), hovered_now);
}

std::vector<std::array<std::uint32_t, 3>> selection_ranges(const WindowState& w)  {
  return selectable::selection_ranges(selectable::parts_of(w));
}

void apply_select_request(WindowState& w, const el::tx::SelectRequest& request, bool quiet) {
  selectable::apply_select_request(w, request, quiet);
}

std::vector<action::Action> selection_changes(WindowState& w) {
  return selectable::selection_changes(w);
}

std::pair<Rect, Vec2> text_extent(const LayoutState& layout, std::uint32_t i, Vec2 origin)  {
  return text_flights::text_extent(layout, i, origin);
}

void capture_flights(MotionState& motion, LayoutState& layout, PaintState& paint) { text_flights::capture_flights(motion, layout, paint); }

void draw_text_flights(MotionState& motion, LayoutState& layout, PaintState& paint) { text_flights::draw_text_flights(motion, layout, paint); }

std::vector<bool> drew_nothing(const MotionState& motion, const LayoutState& layout, const PaintState& paint)  {
  return motion_order::drew_nothing(layout, motion, paint);
}

void sync_time_scales(MotionState& motion, std::span<const types::Node> list, std::vector<float>& scales,
                                   bool ignore_own) {
  motion_order::sync_time_scales(motion, list, scales, ignore_own);
}

void catch_loops_up(MotionState& motion) { motion_order::catch_loops_up(motion); }

void update_layer_paint_order(ScrollingState& scrolling, LayoutState& layout, PaintState& paint) {
  motion_order::update_layer_paint_order(paint, layout, scrolling);
}

void match_elements(MotionState& motion, LayoutState& layout, PaintState& paint, ToolingState& tooling, std::span<const types::Node> previous, bool animate) {
  flights::match_elements(motion, layout, paint, tooling, previous, animate);
}

void launch_elements(MotionState& motion, LayoutState& layout, PaintState& paint, std::span<const types::Node> previous, bool animate) {
  flights::launch_elements(motion, layout, paint, previous, animate);
}

void landing_flights(MotionState& motion, LayoutState& layout) { flights::landing_flights(motion, layout); }

void drop_departed_flights(MotionState& motion, LayoutState& layout) { flights::drop_departed_flights(motion, layout); }

std::vector<std::uint32_t> scroll_children(const MotionState& motion, const LayoutState& layout, std::uint32_t i)  {
  return tracks::scroll_children(layout, motion, i);
}

std::optional<double> stack_extent(const MotionState& motion, const LayoutState& layout, std::uint32_t i)  {
  return tracks::stack_extent(layout, motion, i);
}

double scroll_overflow(const MotionState& motion, const LayoutState& layout, std::uint32_t i)  {
  return tracks::scroll_overflow(layout, motion, i);
}

double scroll_overflow_x(const MotionState& motion, const LayoutState& layout, std::uint32_t i)  {
  return tracks::scroll_overflow_x(layout, motion, i);
}

TouchStep step_touch_scroll(ScrollingState& scrolling, NodeId scroller, bool horizontal, double max,
                                                      float dt) {
  return tracks::step_touch_scroll(scrolling, scroller, horizontal, max, dt);
}

bool step_growth(ScrollingState& scrolling, MotionState& motion, LayoutState& layout, float dt) {
  return tracks::step_growth(layout, motion, scrolling, dt);
}

bool step_scroll(ScrollingState& scrolling, MotionState& motion, LayoutState& layout, float dt) {
  return tracks::step_scroll(layout, motion, scrolling, dt);
}

std::vector<elements::ElementInfo> element_list(const WindowState& w)  { return elements::all(w); }

std::optional<std::array<float, 2>> find(const WindowState& w, std::string_view key)  {
  return elements::find(w, key);
}

std::unordered_set<std::string, quarl::FxHash, std::equal_to<>> blank_leaves(const WindowState& w)  {
  return elements::blank_leaves(w.layout);
}

std::map<std::string, video::Snapshot> videos(const WindowState& w)  {
  return elements::videos(w.layout);
}

std::optional<bool> backdrop_dark(const WindowState& w)  {
  return elements::backdrop_dark(w.layout, w.paint, w.motion);
}

std::optional<el::pick::Picked> pick(const WindowState& w, const el::pick::PickQuery& query)  {
  return elements::pick(w.layout, w.paint, w.motion, query);
}

layout_read::Box placed(const ScrollingState& scrolling, const LayoutState& layout, std::span<const types::Node> list, std::uint32_t i,
                                     bool window)  {
  return layout_read::placed(layout, scrolling, list, i, window);
}

std::optional<layout_read::Box> layout_of(const ScrollingState& scrolling, const LayoutState& layout, std::span<const types::Node> list,
                                                       const key_index::KeyIndex* index,
                                                       std::string_view key)  {
  return layout_read::layout_of(layout, scrolling, list, index, key);
}

void text_boxes(const ScrollingState& scrolling, const LayoutState& layout, std::span<const types::Node> list, std::uint32_t i,
                             std::uint32_t start, std::uint32_t end,
                             layout_read::Boxes& out)  {
  layout_read::text_boxes(layout, scrolling, list, i, start, end, out);
}

void text_boxes_at(const MotionState& motion, const LayoutState& layout, const types::Node& node, std::array<float, 2> origin,
                                std::uint32_t start, std::uint32_t end, layout_read::Boxes& out,
                                float zoom)  {
  layout_read::text_boxes_at(layout, node, origin, start, end, out, zoom);
}

std::vector<std::pair<std::size_t, layout_read::Box>> highlight_boxes_in(const MotionState& motion, const LayoutState& layout, 
    const types::Node& node, std::array<float, 2> origin, float zoom)  {
  return layout_read::highlight_boxes_in(layout, node, origin, zoom);
}

std::optional<std::pair<std::uint32_t, layout_read::Box>> highlight_target_with(const LayoutState& layout, 
    std::span<const types::Node> list, std::optional<std::string_view> scope,
    std::string_view target)  {
  const bool current = layout.key_index.describes(list, layout.node_generation);
  return layout_read::highlight_target_with(layout, list, scope, target,
                                            current ? &layout.key_index : nullptr);
}

layout_read::Boxes selection_boxes(const InputState& input, const ScrollingState& scrolling, const MotionState& motion, const LayoutState& layout)  {
  return layout_read::selection_boxes(layout, scrolling, input, motion);
}

bool layout_moved(InputState& input, ScrollingState& scrolling, MotionState& motion, LayoutState& layout, std::optional<std::vector<layout_read::LayoutRead>> reads,
                               const ReadNodes* given, bool record) {
  return layout_read::layout_moved(layout, scrolling, input, motion, std::move(reads), given,
                                   record);
}

void refresh_layout_seen(InputState& input, ScrollingState& scrolling, MotionState& motion, LayoutState& layout) {
  layout_read::refresh_layout_seen(layout, scrolling, input, motion);
}

bool report_rects(ScrollingState& scrolling, MotionState& motion, LayoutState& layout, RequestState& requests, bool quiet, bool screen) {
  return layout_read::report_rects(layout, scrolling, motion, requests, quiet, screen);
}

bool set_window_origin(ScrollingState& scrolling, MotionState& motion, LayoutState& layout, RequestState& requests, float x, float y) {
  return layout_read::set_window_origin(layout, scrolling, motion, requests, x, y);
}

bool set_viewport(MotionState& motion, LayoutState& layout, float width, float height, float new_scale) {
  return frames::set_viewport(layout, motion, width, height, new_scale);
}
WindowState::~WindowState() = default;

bool caret_moved(InputState& input, 
    const std::vector<types::Node>& list,
    const std::function<std::optional<Rect>(const std::vector<types::Node>&, std::size_t)>&
        caret_rect) {
  Caret found;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].input || !list[i].input->edit.focused) continue;
    if (std::optional<Rect> rect = caret_rect(list, i)) found.emplace(list[i].path, *rect);
    break;
  }
  return keep_caret(input, std::move(found));
}

bool pointer_engaged(const InputState& input, const RequestState& requests)  {
  return input.pressed || input.secondary_pressed || input.input_click.pressed || requests.drag_out;
}

bool keep_caret(InputState& input, Caret when) {
  if (when == input.caret) return false;
  // Rectangles compare exactly: a NaN never equals, so a NaN caret counts as moved.
  input.caret = std::move(when);
  return true;
}

}  // namespace quarl::runtime
