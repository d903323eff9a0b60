// A declared window: an application object with its window key and options.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "desktop/window.h"
#include "window/any_host.h"
#include "window/handle.h"
#include "window/start_args.h"
#include "windows/erased.h"

namespace quarl::windows {
template <class S>
struct WindowSpec;
}  // namespace quarl::windows

namespace quarl::window {

// Starts a window's host; none when the arguments run it headless or no on-screen host exists.
template <class S>
std::unique_ptr<AnyHost> start(windows::WindowSpec<S> spec,
                               std::optional<handle::WindowHandle> handle, bool keeps_loop,
                               tooling::args::Args args, StartContext& context);

// Hands the window to the tooling's headless runner with its options and its size in points.
template <class S>
void hand_headless(windows::WindowSpec<S> spec, tooling::args::Args args, float scale);

}  // namespace quarl::window

namespace quarl::windows {

template <class S>
struct WindowSpec {
  app::App<S> app;
  std::string key;
  WindowOptions options;
  std::optional<std::move_only_function<void(window::handle::WindowHandle)>> on_created_once;

  static WindowSpec from_app(std::string key, app::App<S> app) {
    WindowOptions options = app.window_options();
    return WindowSpec{std::move(app), std::move(key), options, std::nullopt};
  }
};

template <class S>
class Erased final : public ErasedWindow {
 public:
  explicit Erased(WindowSpec<S> spec, std::optional<window::handle::WindowHandle> handle = {},
                  bool auxiliary = false)
      : spec_(std::move(spec)), handle_(std::move(handle)), auxiliary_(auxiliary) {}

  std::string_view key() const override { return spec_.key; }
  std::vector<AnyWindowSpec> take_windows() override { return spec_.app.take_windows(); }
  tooling::args::Args resolve_args(tooling::args::Args args) override {
    if (std::optional<std::vector<std::string>> own = spec_.app.take_args())
      return tooling::args::Args::parse_from(*own);
    return args;
  }
  void headless(tooling::args::Args args, float scale) override {
    window::hand_headless<S>(std::move(spec_), std::move(args), scale);
  }
  std::unique_ptr<desktop::window::Member> desktop(tooling::args::Args args, bool selected,
                                                   float scale) override {
    return desktop::window::make<S>(std::move(spec_.app), std::move(spec_.key), spec_.options,
                                    !auxiliary_, std::move(args), selected, scale);
  }
  std::unique_ptr<window::AnyHost> start(tooling::args::Args args,
                                         window::StartContext& context) override {
    // Only the selected window writes the tree.
    if (auxiliary_ && args.window != spec_.key) args.clear_tree();
    return window::start<S>(std::move(spec_), std::move(handle_), !auxiliary_, std::move(args),
                            context);
  }

  bool auxiliary() const { return auxiliary_; }

 private:
  WindowSpec<S> spec_;
  std::optional<window::handle::WindowHandle> handle_;
  bool auxiliary_;
};

template <class S>
AnyWindowSpec erase(WindowSpec<S> spec) {
  return std::make_unique<Erased<S>>(std::move(spec));
}

}  // namespace quarl::windows

#include "window/start.h"
