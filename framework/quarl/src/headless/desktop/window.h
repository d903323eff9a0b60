// A window of the headless virtual desktop: the runtime of one declared window and what the
// on-screen host would keep in the platform window (frame, visibility, focus, the last hide's
// stamp).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/app.h"
#include "app/drawer.h"
#include "app/frame_hook.h"
#include "app/window_parts.h"
#include "common/json.h"
#include "el/tx.h"
#include "headless/desktop/input.h"
#include "headless/desktop/member.h"
#include "live/source.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "runtime/runtime_for.h"
#include "runtime/setup.h"
#include "shortcuts/service.h"
#include "tooling/args/args.h"
#include "windows/options.h"

namespace quarl::render {
class Renderer;
}  // namespace quarl::render

namespace quarl::desktop::window {

// The settings a desktop window takes from its application beyond the host's flags.
struct Settings {
  bool focus_on_show = false;
  bool skip_reopen = false;
  bool shadow = true;
};

// Draws a window's runtime into its slot through its renderer (made at the first call), or lets
// the application's drawer draw it. The renderer's side installs it, so that this library stays
// without the GPU.
using RenderFn = void (*)(runtime::Runtime& rt, std::shared_ptr<render::Renderer>& renderer,
                          const render::Gpu& gpu, const composite::Slot& slot, std::uint32_t width,
                          std::uint32_t height, app::Drawer* drawer, FrameTime time);
void install_render(RenderFn render);

inline constexpr int kDrainPasses = 8;

// The runtime half, not generic: everything the window does once its runtime exists.
class Window : public Member {
 public:
  struct Made {
    std::unique_ptr<runtime::Runtime> runtime;
    std::shared_ptr<app::Shared> shared;
    std::string key;
    windows::WindowOptions options;
    app::WindowFlags flags;
    Settings settings;
    bool top_level = true;
    std::function<void(runtime::AppState&, el::tx::Tx&)> on_close;
    std::function<bool(runtime::AppState&, bool)> on_reopen;
    std::shared_ptr<app::Drawer> drawer;
  };
  explicit Window(Made made);

  std::string_view key() const override { return key_; }
  Frame frame() const override { return frame_; }
  bool visible() const override { return visible_; }
  bool click_through() const override { return options_.click_through; }
  bool on_top() const override { return options_.always_on_top; }
  float radius() const override { return radius_; }
  bool shadow() const override { return settings_.shadow; }
  std::array<std::uint64_t, 2> features() const override {
    return {drawer_ ? drawer_->features().bits : 0, 0};
  }
  void start(const displays::VirtualDesktop& desktop) override;
  void trace_on() override { rt_->set_up({.trace_events = true}); }
  void trace(tooling::trace::Trace& trace, double t_ms, double cpu_ms) override;
  Answer drain(const displays::VirtualDesktop& desktop, double t) override;
  bool pending() override;
  bool stale() const override { return rt_->work().stale; }
  bool advance(double seconds) override { return rt_->frame(seconds); }
  void focus(bool focused) override { rt_->handle(runtime::event::Focus{focused}); }
  void input(std::array<float, 2> at, const event::Event& e) override;
  void leave() override;
  std::optional<std::array<float, 2>> find(std::string_view key) const override {
    return rt_->find(key);
  }
  std::optional<std::array<float, 2>> pointer() const override { return rt_->status().pointer; }
  std::expected<void, std::string> shortcut(std::string_view chord) override;
  platform::reopen::Candidate reopen_candidate() const override;
  bool reopen_hook(bool has_visible) override;
  Answer reopen() override;
  std::expected<void, std::string> menu(std::string_view item) override;
  bool popup_open() const override { return rt_->waiting().popup; }
  std::expected<void, std::string> resolve_popup(std::optional<std::string> item) override;
  bool file_dialog_open() const override { return rt_->waiting().file_dialog; }
  std::expected<void, file_dialog::FileDialogError> resolve_file_dialog(
      std::optional<std::string> path) override;
  void render(FrameTime time, const render::Gpu& gpu, const composite::Slot& slot,
              std::uint32_t width, std::uint32_t height) override;
  std::optional<bool> backdrop_dark() const override { return rt_->drawn().backdrop_dark; }
  bool key_secret() override { return rt_->secure_focus(runtime::Runtime::Secure::Either); }
  std::string tree(double t, const oculet::json::Object& extra) const override;
  std::optional<std::string> summary() const override {
    return drawer_ ? drawer_->summary() : std::nullopt;
  }

  // Carries out a placement request at virtual time t, printing its record.
  void place(const displays::VirtualDesktop& desktop, const windows::PlaceRequest& request,
             double t);
  // Applies a window request; `out` takes the (raise, focus) answer.
  void request(const app::WindowRequest& request, Answer& out);
  void close();

  runtime::Runtime& runtime() { return *rt_; }
  const runtime::Runtime& runtime() const { return *rt_; }
  const std::shared_ptr<app::Shared>& shared() const { return shared_; }
  std::optional<std::uint64_t> hidden_at() const { return hidden_at_; }
  bool closed() const { return closed_; }
  const std::optional<oculet::json::Value>& placed() const { return placed_; }

 private:
  void show();
  void hide();
  void settle_popups();
  // The frame's size as the viewport; a moved origin recorded and the rectangles reported.
  void follow_frame();
  // Runs `body` in a transaction whose requests the runtime latches and merges; marks it dirty.
  void in_transaction(const std::function<void(el::tx::Tx&)>& body);

  std::unique_ptr<runtime::Runtime> rt_;
  std::shared_ptr<render::Renderer> renderer_;
  std::shared_ptr<app::Shared> shared_;
  native_menu::Guard menus_;
  shortcuts::service::Guard shortcuts_;
  std::string key_;
  windows::WindowOptions options_;
  app::WindowFlags flags_;
  Settings settings_;
  bool top_level_ = true;
  std::function<void(runtime::AppState&, el::tx::Tx&)> on_close_;
  std::function<bool(runtime::AppState&, bool)> on_reopen_;
  std::shared_ptr<app::Drawer> drawer_;
  std::optional<std::uint64_t> hidden_at_;
  std::optional<oculet::json::Value> placed_;
  Frame frame_{};
  float radius_ = 10;
  bool visible_ = false;
  bool closed_ = false;
};

// A declared window made a desktop window: `selected` is the window --window picked, `scale` the
// run's.
template <class S>
std::unique_ptr<Member> make(app::App<S> app, std::string key, windows::WindowOptions options,
                             bool top_level, tooling::args::Args args, bool selected, float scale,
                             Settings settings = {}) {
  if (!selected) {
    args.scene.reset();
    args.playground.reset();
    args.variant.reset();
  }
  // In a desktop run --size is the output's.
  args.size.reset();
  if (std::optional<std::vector<std::string>> own = app.take_args())
    args = tooling::args::Args::parse_from(*own);

  Window::Made made;
  made.shared = app.shared();
  made.flags = app.window_flags();
  made.drawer = app.take_drawer();
  if (auto hook = app.close_hook())
    made.on_close = [hook](runtime::AppState& s, el::tx::Tx& tx) { hook(s.as<S>(), tx); };
  if (auto hook = app.reopen_hook())
    made.on_reopen = [hook](runtime::AppState& s, bool visible) {
      return hook(s.as<S>(), visible);
    };
  void (*hook_focus)(S&, bool, el::tx::Tx&) = app.focus_hook();
  std::optional<runtime::Poll> frame_poll = app::frame_poll(app.frame_hook());
  std::optional<playground::Attach> playground = app.take_playground();
  std::array<float, 2> size = app.definition().size;
  if (args.size) size = *args.size;
  app::Parts<S> parts = std::move(app).into_parts(args.scene);
  const runtime::WindowFor window = app::window_for(parts.definition, args.theme, size, scale);
  // A desktop window never wakes a loop: the desktop polls it.
  made.runtime =
      runtime::runtime_for(std::move(parts.state), std::move(parts.definition.view), window, [] {});
  runtime::Setup setup{.fits_content = made.flags.fit_content, .frame_poll = std::move(frame_poll)};
  if (hook_focus)
    setup.focus_hook = [hook_focus](runtime::AppState& s, bool focused, el::tx::Tx& tx) {
      hook_focus(s.as<S>(), focused, tx);
    };
  made.runtime->set_up(std::move(setup));
  if (playground) (*playground)(*made.runtime, args, false);
  if (selected && args.tree) made.runtime->set_up({.collect_warnings = true});
  made.key = std::move(key);
  made.options = options;
  made.settings = settings;
  made.top_level = top_level;
  return std::make_unique<Window>(std::move(made));
}

}  // namespace quarl::desktop::window
