// What tests read back of the runtime's records, by concern.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/virtual_list.h"
#include "quarl_base/rc.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive/record.h"
#include "quarl_test/drive_records.h"
#include "runtime/state/action.h"
#include "runtime/state/memo.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/window.h"
#include "tooling/interaction.h"

namespace quarl_test::drive {

// Reads the runtime's records back for tests: small values come out as copies, larger records as
// const references. The hand_ functions and the Records handle give mutable references instead,
// and a few functions make small edits to wakes, memo entries, the title and the action queue.
// Nothing is cached on the way, so a copy shows the field at the moment of the call, while a
// reference shows later changes too and must not outlive what it points into.
std::array<float, 2> window_origin(const WindowState& rt) {
  return state_of(rt).layout.window_origin;
}
std::optional<std::array<std::int32_t, 2>> screen_origin(const WindowState& rt) {
  return state_of(rt).input.screen_origin;
}
std::optional<bool> window_focused(const WindowState& rt) {
  return state_of(rt).input.window_focused;
}
std::uint32_t setting(const WindowState& rt) { return state_of(rt).setting; }
bool transparent(const WindowState& rt) { return state_of(rt).paint.transparent; }
bool materials_attached(const WindowState& rt) { return state_of(rt).paint.materials_attached; }

bool dark(const WindowState& rt) { return state_of(rt).paint.dark; }
bool full_keyboard_access(const WindowState& rt) { return state_of(rt).input.full_keyboard_access; }
std::array<float, 16> accent(const WindowState& rt) { return state_of(rt).motion.system_accent; }
const quarl::runtime::system_settings::ScrollBarHost& scroll_bars(const WindowState& rt) {
  return state_of(rt).scroll_bar_host;
}

std::optional<std::chrono::steady_clock::time_point> frame_clock_start(const WindowState& rt) {
  return state_of(rt).motion.clock_start;
}

// Overloaded on constness: a mutable window gives app state that a test can change in place, a
// const one only lets it look.
quarl::runtime::AppState& app(WindowState& rt) { return state_of(rt).state; }
const quarl::runtime::AppState& app(const WindowState& rt) { return state_of(rt).state; }

std::optional<std::array<float, 2>> pointer(const WindowState& rt) {
  return state_of(rt).input.pointer;
}
std::array<std::uint8_t, 5> modifiers(const WindowState& rt) {
  return state_of(rt).input.modifiers;
}
bool keys_released(const WindowState& rt) { return state_of(rt).input.keys_released; }
// Tells only whether a press is held; the details of the press are reached through input().
bool pressing(const WindowState& rt) { return state_of(rt).input.pressed.has_value(); }

// Returns the window's own pointer by reference, so reading it does not add an owner. Copy it to
// keep the stats alive beyond the window.
const std::shared_ptr<quarl::frame::surface_stats::Shared>& surface_stats(const WindowState& rt) {
  return state_of(rt).tooling.surface_stats;
}

std::optional<std::string> title(const WindowState& rt) {
  return state_of(rt).requests.title.title;
}
// The flag is separate from the text: title() can hold a value while this is false, as after
// title_applied().
bool title_pending(const WindowState& rt) { return state_of(rt).requests.title.changed; }
bool minimize_asked(const WindowState& rt) { return state_of(rt).requests.minimize; }
std::optional<quarl::el::tx::WindowRequest> window_request(const WindowState& rt) {
  return state_of(rt).requests.window_request;
}
float titlebar_height(const WindowState& rt) { return state_of(rt).requests.titlebar.height; }
std::optional<double> next_wake(const WindowState& rt) {
  return state_of(rt).requests.pending_wakes.first();
}
void drop_wakes_through(WindowState& rt, double clock) {
  state_of(rt).requests.pending_wakes.drop_through(clock);
}
const std::vector<double>& wakes(const WindowState& rt) {
  return state_of(rt).requests.pending_wakes.times();
}
void schedule_wakes(WindowState& rt, std::vector<quarl::el::tx::Duration> delays, double base) {
  state_of(rt).requests.pending_wakes.schedule_from(std::move(delays), base);
}

// A borrowed pointer: the window keeps ownership, and the result is null when it holds no text
// system. Giving the window another one ends the life of the object this points to.
quarl::text::TextSystem* text_system(const WindowState& rt) {
  return state_of(rt).layout.text.get();
}

const quarl::runtime::InputState& input(const WindowState& rt) { return state_of(rt).input; }
const quarl::runtime::ScrollingState& scrolling(const WindowState& rt) {
  return state_of(rt).scrolling;
}
const quarl::runtime::MotionState& motion(const WindowState& rt) { return state_of(rt).motion; }
const quarl::runtime::LayoutState& layout(const WindowState& rt) { return state_of(rt).layout; }
const quarl::runtime::PaintState& paint(const WindowState& rt) { return state_of(rt).paint; }
const quarl::runtime::RequestState& requests(const WindowState& rt) {
  return state_of(rt).requests;
}
const quarl::runtime::ToolingState& tooling(const WindowState& rt) { return state_of(rt).tooling; }
const quarl::runtime::PlaygroundState& playground(const WindowState& rt) {
  return state_of(rt).playground;
}
quarl::runtime::FramePhase phase(const WindowState& rt) { return state_of(rt).frame_phase; }
// Calls the stored view function directly with the window's state, without a commit around it, so
// the tree comes back as built.
quarl::el::El view(WindowState& runtime, quarl::runtime::ViewContext& cx) {
  WindowState& r = state_of(runtime);
  return r.view(r.state, cx);
}

// These methods are const yet return mutable references, because const covers the rt_ pointer and
// not the window behind it.
quarl::runtime::InputState& Records::input() const { return state_of(*rt_).input; }
quarl::runtime::ScrollingState& Records::scrolling() const { return state_of(*rt_).scrolling; }
quarl::runtime::MotionState& Records::motion() const { return state_of(*rt_).motion; }
quarl::runtime::LayoutState& Records::layout() const { return state_of(*rt_).layout; }
quarl::runtime::PaintState& Records::paint() const { return state_of(*rt_).paint; }
quarl::runtime::RequestState& Records::requests() const { return state_of(*rt_).requests; }
quarl::runtime::ToolingState& Records::tooling() const { return state_of(*rt_).tooling; }
quarl::runtime::PlaygroundState& Records::playground() const { return state_of(*rt_).playground; }

const quarl_motion::scene::Scene& scene(const WindowState& rt) { return state_of(rt).motion.scene; }
quarl_motion::scene::Scene& hand_scene(WindowState& rt) { return state_of(rt).motion.scene; }
// exiting() stamps its flags with this number, so flags set earlier fall behind: stamped at 4,
// they still say 4 when the generation becomes 5.
void new_node_generation(WindowState& rt) { ++state_of(rt).layout.node_generation; }
// The index must have a motion entry already, since at() does not create one. append_node and
// drop_node change the list, so fetch the reference again after either.
quarl::runtime::NodeMotion& hand_motion(WindowState& rt, std::uint32_t i) {
  return state_of(rt).motion.per_node.at(i);
}
quarl::runtime::flights::Launches& hand_launches(WindowState& rt) {
  return state_of(rt).motion.launches;
}
quarl::runtime::paint_tracks::LastBuild& hand_last_build(WindowState& rt) {
  return state_of(rt).paint.last_build;
}
// The list must exist, for instance from virtual_list(): at() does not make one the way the
// subscript there does.
quarl::el::virtual_list::VirtualList& hand_virtual_list(WindowState& rt, std::string_view key) {
  return state_of(rt).scrolling.virtual_lists.at(key);
}
// The subscript makes a default entry when the key is missing and leaves an existing entry as it
// is. The key is wrapped in a counted string to suit the map, while memo_holds can look it up by a
// plain view.
void memo_entry(WindowState& rt, std::string_view key) {
  state_of(rt).layout.memo.entries[quarl::make_rc<const std::string>(key)];
}
void memo_generation(WindowState& rt, std::uint64_t generation) {
  state_of(rt).layout.memo.generation = generation;
}
void video_frame(WindowState& rt, double at) { state_of(rt).motion.media_clock.frame(at); }
// Hands the tracker to the caller and leaves the window's pointer null, so a second call returns
// null. time_interactions can put it back.
std::unique_ptr<quarl::tooling::interaction::Tracker> stop_timing(WindowState& rt) {
  return std::move(state_of(rt).tooling.interaction);
}
void start_title(WindowState& rt, std::string_view title) {
  state_of(rt).requests.title.start(title);
}

const std::vector<quarl::runtime::action::Queued>& queued_actions(const WindowState& rt) {
  return state_of(rt).requests.actions.entries();
}
std::vector<quarl::runtime::action::Queued> take_actions(WindowState& rt) {
  return state_of(rt).requests.actions.take();
}
// The taken actions are a temporary, destroyed at the end of the statement without being run here.
void drop_actions(WindowState& rt) { state_of(rt).requests.actions.take(); }
void queue_action(WindowState& rt, quarl::runtime::action::Action action) {
  state_of(rt).requests.actions.push(std::move(action));
}

const quarl::runtime::scroll_x::WheelLock& wheel_lock(const WindowState& rt) {
  return state_of(rt).scrolling.wheel_lock;
}

const std::optional<quarl::file_dialog::Pending>& file_dialog(const WindowState& rt) {
  return state_of(rt).requests.file_dialog;
}
const std::optional<quarl::runtime::RequestState::WindowFrameRequest>& window_frame(
    const WindowState& rt) {
  return state_of(rt).requests.window_frame;
}

}  // namespace quarl_test::drive
