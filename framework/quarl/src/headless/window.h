// The window a headless run steps, its application's state type erased: what the runner reads of
// the application object before the runtime exists, and the runtime built from it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/frame_hook.h"
#include "app/window_parts.h"
#include "frame/encoded.h"
#include "runtime/host_input.h"
#include "runtime/runtime_for.h"
#include "runtime/setup.h"
#include "titlebar/titlebar_set.h"
#include "tooling/args/args.h"
#include "windows/options.h"

namespace quarl::tooling::headless {

// The runtime of the window, the application's shared state behind its handle, and the hooks the
// application gave for the window's frames.
struct Built {
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<app::Shared> shared;
  std::optional<frame::encoded::Sink> report_sink;
  frame::encoded::PresentHook on_present;
  std::shared_ptr<app::Drawer> drawer;
};

class Window {
 public:
  virtual ~Window() = default;
  // The scene names in list order.
  virtual std::vector<std::string> scenes() const = 0;
  // The default content size in points.
  virtual std::array<float, 2> size() const = 0;
  virtual const windows::WindowOptions& options() const = 0;
  virtual const std::optional<titlebar::TitleBar>& titlebar() const = 0;
  // Splits the application with --scene and builds its runtime at `size` points and `scale`,
  // dark unless `theme` is "light"; the playground attached when it has one. Once.
  virtual Built build(const args::Args& args, std::array<float, 2> size, float scale) = 0;
};

template <class S>
class WindowOf final : public Window {
 public:
  explicit WindowOf(std::shared_ptr<app::App<S>> app) : app_(std::move(app)) {}

  std::vector<std::string> scenes() const override {
    std::vector<std::string> out;
    for (const tooling::Scene<S>& s : app_->scene_list()) out.push_back(s.name);
    return out;
  }
  std::array<float, 2> size() const override { return app_->definition().size; }
  const windows::WindowOptions& options() const override { return app_->window_options(); }
  const std::optional<titlebar::TitleBar>& titlebar() const override {
    return app_->titlebar_request();
  }
  Built build(const args::Args& args, std::array<float, 2> size, float scale) override {
    std::optional<playground::Attach> playground = app_->take_playground();
    Built out;
    out.report_sink = app_->take_report_sink();
    out.on_present = app_->take_present_hook();
    out.drawer = app_->take_drawer();
    const bool fits = app_->window_flags().fit_content;
    void (*hook_focus)(S&, bool, el::tx::Tx&) = app_->focus_hook();
    std::optional<runtime::Poll> frame_poll = app::frame_poll(app_->frame_hook());
    app::Parts<S> parts = std::move(*app_).into_parts(args.scene);
    out.shared = parts.shared;
    const runtime::WindowFor window = app::window_for(parts.definition, args.theme, size, scale);
    out.runtime = runtime::runtime_for(std::move(parts.state), std::move(parts.definition.view),
                                       window, [] {});
    runtime::Setup setup{.fits_content = fits, .frame_poll = std::move(frame_poll)};
    if (hook_focus)
      setup.focus_hook = [hook_focus](runtime::AppState& s, bool focused, el::tx::Tx& tx) {
        hook_focus(s.as<S>(), focused, tx);
      };
    out.runtime->set_up(std::move(setup));
    if (playground) (*playground)(*out.runtime, args, false);
    return out;
  }

 private:
  std::shared_ptr<app::App<S>> app_;
};

}  // namespace quarl::tooling::headless
