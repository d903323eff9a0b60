// A scriptable window layer: scripted steps run whenever the loop would wait, a clock the test
// sets, a log of what the loop asked, and a switch per failure the framework handles.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/recorded_tips.h"
#include "quarl_test/fake_cursor_sink.h"
#include "window/layer/layer.h"

namespace quarl_test {

using namespace quarl::window;

// A window that is only its fields: a setter writes one and the matching getter reads it back, and
// tests set or check the fields directly. No call here queues an event, so a test that wants the
// handler to hear of a change pushes the event through the layer.
class FakeWindow final : public layer::Window {
 public:
  // `maximized` reads the member `attributes`, not `a`, which has been moved from by then. This
  // relies on `attributes` being declared before `maximized`.
  FakeWindow(layer::WindowId id, quarl::windows::Attributes a)
      : id_(id), attributes(std::move(a)), maximized(attributes.maximized) {}
  layer::WindowId id() const override { return id_; }
  std::optional<std::int64_t> number() const override { return number_value; }
  void set_title(const std::string& t) override { attributes.title = t; }
  std::string title() const override { return attributes.title; }
  void set_visible(bool v) override { attributes.visible = v; }
  bool is_visible() const override { return attributes.visible; }
  void focus() override { ++focused; }
  void set_minimized(bool m) override { minimized = m; }
  bool is_minimized() const override { return minimized; }
  void set_maximized(bool m) override { maximized = m; }
  bool is_maximized() const override { return maximized; }
  void set_fullscreen(bool f) override { fullscreen = f; }
  bool is_fullscreen() const override { return fullscreen; }
  std::array<std::uint32_t, 2> inner_size() const override { return size; }
  // Granted at once and in full: the limits kept in `attributes` do not clamp it.
  void request_inner_size(std::array<std::uint32_t, 2> s) override { size = s; }
  std::optional<std::array<std::int32_t, 2>> outer_position() const override { return position; }
  void set_outer_position(std::array<std::int32_t, 2> p) override { position = p; }
  double scale_factor() const override { return scale; }
  void set_min_inner_size(std::optional<std::array<double, 2>> s) override {
    attributes.min_size = s;
  }
  void set_max_inner_size(std::optional<std::array<double, 2>> s) override {
    attributes.max_size = s;
  }
  void set_resizable(bool r) override { attributes.resizable = r; }
  bool minimize_enabled() const override { return attributes.minimize_button; }
  // Both are needed, so `set_resizable(false)` turns this off even for a window made with a zoom
  // button.
  bool maximize_enabled() const override { return attributes.zoom_button && attributes.resizable; }
  bool framework_buttons() const override { return own_buttons; }
  bool has_focus() const override { return input_focus; }
  std::expected<void, std::string> set_drag_regions(
      std::function<bool(std::array<float, 2>)> test) override {
    // Kept without being called, so a test can call it with points of its own.
    drag_regions = std::move(test);
    return {};
  }
  std::shared_ptr<quarl::platform::macos::help::TooltipView> tooltip_view() override {
    return tooltips;
  }
  std::expected<void, std::string> set_cursor_hittest(bool hit) override {
    // Tested before the assignment, so a refused call leaves `hittest` as it was.
    if (hittest_error) return std::unexpected(*hittest_error);
    hittest = hit;
    return {};
  }
  void request_redraw() override { ++redraws; }
  void set_ime_allowed(bool allowed) override { ime_switches.push_back(allowed); }
  void set_ime_cursor_area(quarl::Rect area) override { ime_area = area; }
  std::expected<void, std::string> drag_window() override {
    ++drags;
    return {};
  }
  std::optional<quarl::windows::MonitorHandle> current_monitor() const override { return monitor; }
  std::shared_ptr<quarl::cursor::os::CursorSink> cursor_sink() override { return cursors; }
  std::optional<layer::SurfaceHandle> surface_handle() override {
    return layer::SurfaceHandle{nullptr, std::uint32_t(id_)};
  }
  std::optional<std::uint32_t> refresh_millihertz() const override { return refresh; }
  // A content view in the kit's stand-in, in a window of the fake layer's own class, made on
  // first use; none when `kit` is off.
  quarl::platform::appkit::Id kit_view() override {
    namespace appkit = quarl::platform::appkit;
    // With `kit` off this gives the empty `view`; once made, the same view is given every time,
    // even if `kit` is turned off later.
    if (!kit || view) return view;
    // Run once per process and shared by all windows. The name is looked up first, so a class
    // already registered under it is reused.
    static appkit::Class* const window_class = [] {
      appkit::Class* c = appkit::class_named("FakeLayerWindow");
      return c ? c : appkit::allocate_class(appkit::class_named("NSWindow"), "FakeLayerWindow");
    }();
    kit_window = appkit::make(window_class);
    // Frame and title are copied from `attributes` on the first call; a later `set_title` or
    // `request_inner_size` does not reach `kit_window`.
    kit_window->put("frame", appkit::Rect{{0, 0}, {attributes.size[0], attributes.size[1]}});
    kit_window->put("title", attributes.title);
    view = appkit::make(appkit::class_named("NSView"));
    // A GPU window's content view is layer-backed.
    appkit::send(view, "setWantsLayer:", {true});
    appkit::send(kit_window, "setContentView:", {view});
    return view;
  }

  layer::WindowId id_;
  quarl::windows::Attributes attributes;
  std::optional<std::int64_t> number_value;
  int focused = 0, redraws = 0, drags = 0;
  bool minimized = false, maximized = false, fullscreen = false, hittest = true;
  // Starts at 800 x 600 whatever `attributes.size` says; the two are separate.
  std::array<std::uint32_t, 2> size{800, 600};
  std::optional<std::array<std::int32_t, 2>> position;
  double scale = 1;
  std::optional<quarl::windows::MonitorHandle> monitor;
  std::optional<std::uint32_t> refresh;      // millihertz
  std::optional<std::string> hittest_error;  // refuses pass-through with this text
  std::shared_ptr<FakeCursorSink> cursors = std::make_shared<FakeCursorSink>();
  bool kit = true;
  quarl::platform::appkit::Id kit_window, view;
  std::vector<bool> ime_switches;  // every composition switch, in order
  std::optional<quarl::Rect> ime_area;
  bool input_focus = false;
  bool own_buttons = false;  // the framework draws the window buttons
  std::function<bool(std::array<float, 2>)> drag_regions;
  std::shared_ptr<quarl::platform::macos::help::RecordedTips> tooltips =
      std::make_shared<quarl::platform::macos::help::RecordedTips>();
};

// Layer and active loop in one object, so the handler and the script steps act on the state the
// test reads. `run` repeats a turn of deliveries, `about_to_wait`, and a wait that plays one
// script step or blocks. Only the shared queue is locked: other threads must come in through a
// proxy, `post_main` or `wake_main`, and all else belongs to the thread in `run`.
class FakeWindowLayer final : public layer::WindowLayer, public layer::ActiveLoop {
 public:
  using Step = std::function<void(FakeWindowLayer&, layer::Handler&)>;

  // ---- switches ----
  bool session = true;
  std::optional<std::string> create_window_error;
  // Copied into each window as it is made; to change a window that exists, set that window's own
  // field.
  std::optional<std::string> hittest_error;  // the windows it makes refuse pass-through
  bool kit_views = true;  // the windows it makes have content views in the kit's stand-in
  // ---- screens and pointer ----
  std::vector<quarl::windows::Monitor> monitor_list;
  std::optional<quarl::windows::MonitorHandle> primary;
  std::optional<std::array<double, 2>> mouse;
  // (display id, x, y, width, height) in global points
  std::vector<std::pair<std::uint32_t, std::array<double, 4>>> display_rects;
  // ---- script and clock ----
  std::deque<Step> script;  // one step each time the loop would wait
  // Virtual time: the layer moves it only in `wait`, forward to a deadline, and otherwise it stays
  // where the test puts it.
  layer::Instant now{};
  // ---- what the loop did ----
  std::vector<layer::ControlFlow> flows;  // every control flow set, in order
  std::vector<std::string> log;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  int loops_created = 0;

  // Ends the run as the system does: the application did not ask.
  void system_quit() { system_quit_ = true; }
  // Takes no lock and wakes nobody, so call it from the thread in `run`, such as from a script
  // step, or before the run. The next turn delivers it.
  void push_window_event(layer::WindowId id, layer::WindowEvent e) {
    window_events_.emplace_back(id, std::move(e));
  }

  // ---- WindowLayer ----
  bool has_session() override { return session; }
  std::expected<void, std::string> create_loop(const layer::LoopSettings& settings) override {
    // Refused calls are counted too: the first call sees 0 and passes, the second sees 1 and
    // fails, leaving `loops_created` at 2.
    if (loops_created++ > 0) return std::unexpected("an event loop already ran in this process");
    settings_ = settings;
    return {};
  }
  void set_control_flow(layer::ControlFlow flow) override {
    flow_ = flow;
    flows.push_back(flow);
  }
  layer::LoopProxy proxy() override { return std::make_shared<Proxy>(queue_); }
  void run(layer::Handler& handler) override {
    handler.new_events(*this, layer::StartCause::Init);
    handler.resumed(*this);
    while (!exit_ && !system_quit_) {
      turn(handler);
      // Checked after each stage: an exit asked for during the turn skips `about_to_wait`, and one
      // asked for there skips the wait, which could block with no script left.
      if (exit_ || system_quit_) break;
      handler.about_to_wait(*this);
      if (exit_ || system_quit_) break;
      wait(handler);
    }
    {
      // Closed before `exiting`, so a proxy used from that call already gets false. The block
      // drops the lock first, since a handler that sends would otherwise lock the same mutex
      // twice.
      std::lock_guard lock(queue_->mutex);
      queue_->closed = true;
    }
    handler.exiting(*this);
  }
  void post_main(std::function<void()> work) override {
    std::lock_guard lock(queue_->mutex);
    queue_->mains.push_back(std::move(work));
    queue_->ready.notify_all();
  }
  void wake_main() override {
    std::lock_guard lock(queue_->mutex);
    // The flag outlasts the notification, so a wake that comes before the loop blocks still ends
    // the next wait.
    queue_->woken = true;
    queue_->ready.notify_all();
  }
  std::optional<std::array<double, 2>> mouse_location() override { return mouse; }
  std::optional<std::uint32_t> display_at(std::array<double, 2> p) override {
    // The left and top edges belong to a display, the right and bottom ones do not: with x 0 and
    // width 100, 99.5 is inside and 100 is outside. Where displays overlap, the first listed wins.
    for (const auto& [id, r] : display_rects)
      if (p[0] >= r[0] && p[1] >= r[1] && p[0] < r[0] + r[2] && p[1] < r[1] + r[3]) return id;
    return std::nullopt;
  }

  // ---- ActiveLoop ----
  bool exiting() const override { return exit_; }
  void exit() override {
    // Logged once however often it is called.
    if (!exit_) log.push_back("exit");
    exit_ = true;
  }
  layer::ControlFlow control_flow() const override { return flow_; }
  std::vector<quarl::windows::Monitor> monitors() override { return monitor_list; }
  std::optional<quarl::windows::MonitorHandle> primary_monitor() override { return primary; }
  bool regular_activation() const override { return !settings_.accessory; }
  void unhide() override { log.push_back("unhide"); }
  std::expected<std::shared_ptr<layer::Window>, std::string> create_window(
      const quarl::windows::Attributes& a) override {
    if (create_window_error) return std::unexpected(*create_window_error);
    // Ids count from 1, as the size is read before the window is added. The list shares ownership,
    // so a test can still inspect a window the framework has dropped.
    windows.push_back(std::make_shared<FakeWindow>(windows.size() + 1, a));
    windows.back()->kit = kit_views;
    windows.back()->hittest_error = hittest_error;
    return windows.back();
  }

 private:
  // Held by shared pointer, so a proxy kept after the layer is gone still has a valid queue and
  // mutex.
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<WakeEvent> events;
    std::deque<std::function<void()>> mains;
    bool woken = false;
    bool closed = false;
  };
  class Proxy final : public layer::Proxy {
   public:
    explicit Proxy(std::shared_ptr<Queue> q) : queue_(std::move(q)) {}
    bool send(WakeEvent e) override {
      std::lock_guard lock(queue_->mutex);
      if (queue_->closed) return false;
      queue_->events.push_back(e);
      queue_->ready.notify_all();
      return true;
    }

   private:
    std::shared_ptr<Queue> queue_;
  };

  // Delivers window events, user events in posting order, then the main-queue work.
  void turn(layer::Handler& handler) {
    // Events pushed by the handler meanwhile are delivered in this same loop. A system quit stops
    // it with the rest undelivered; `exit` does not.
    while (!window_events_.empty() && !system_quit_) {
      // Taken out and popped before the call, because the handler may push to the same deque.
      auto [id, e] = std::move(window_events_.front());
      window_events_.pop_front();
      handler.window_event(*this, id, e);
    }
    std::deque<WakeEvent> events;
    std::deque<std::function<void()>> mains;
    {
      // Both lists are taken under the lock and run without it, so events and work may post again
      // without deadlock. What they post waits for the next turn.
      std::lock_guard lock(queue_->mutex);
      events.swap(queue_->events);
      mains.swap(queue_->mains);
      queue_->woken = false;
    }
    for (WakeEvent e : events) handler.user_event(*this, e);
    for (auto& work : mains) work();
  }
  void wait(layer::Handler& handler) {
    // A deadline is reached by moving the clock, not by sleeping: at 2 s with a deadline of 5 s,
    // the next step sees 5 s. A deadline already past leaves the clock alone, so time does not run
    // backwards.
    if (flow_.kind == layer::ControlFlow::Kind::WaitUntil && flow_.until > now) now = flow_.until;
    if (!script.empty()) {
      // Removed before it runs, so a step may add further steps to `script`.
      Step step = std::move(script.front());
      script.pop_front();
      handler.new_events(*this, layer::StartCause::WaitCancelled);
      step(*this, handler);
      return;
    }
    // Nothing scripted: block until another thread posts or wakes.
    std::unique_lock lock(queue_->mutex);
    // The conditions are state under the lock, so a post made just before this is not missed and a
    // spurious wake-up goes back to waiting. Script steps and window events are not among them.
    queue_->ready.wait(
        lock, [&] { return !queue_->events.empty() || !queue_->mains.empty() || queue_->woken; });
  }

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::deque<std::pair<layer::WindowId, layer::WindowEvent>> window_events_;
  layer::LoopSettings settings_;
  layer::ControlFlow flow_;
  bool exit_ = false;
  // Kept apart from `exit_`: after a system quit the run ends while `exiting()` still answers
  // false and no "exit" is logged.
  bool system_quit_ = false;
};

}  // namespace quarl_test
