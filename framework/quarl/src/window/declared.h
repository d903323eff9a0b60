// A declared window erased to what the hosts start: on screen, headless or as a member of a desk.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "headless/desktop/window.h"
#include "window/any_host.h"
#include "window/handle.h"
#include "window/start.h"
#include "window/start_args.h"
#include "window/window_def.h"
#include "windows/erased.h"

namespace quarl::windows {

// Holds the typed spec until one of headless, desktop or start moves it out. Each of these
// consumes it, so only one may be called, once, and whatever is needed from key, take_windows or
// resolve_args has to be fetched before. The view that key returns points into the spec and must
// not be kept across them.
template <class S>
class Erased final : public ErasedWindow {
 public:
  explicit Erased(WindowSpec<S> spec, std::optional<window::handle::WindowHandle> handle = {},
                  bool auxiliary = false)
      : spec_(std::move(spec)), handle_(std::move(handle)), auxiliary_(auxiliary) {}

  std::string_view key() const override { return spec_.key; }
  std::vector<AnyWindowSpec> take_windows() override { return spec_.app.take_windows(); }
  tooling::args::Args resolve_args(tooling::args::Args args) override {
    // The app's own argument list replaces the one passed in as a whole; the two are not merged.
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
    // The key comparison above has to come first, because the spec is moved from here on.
    return window::start<S>(std::move(spec_), std::move(handle_), !auxiliary_, std::move(args),
                            context);
  }

  bool auxiliary() const { return auxiliary_; }

 private:
  WindowSpec<S> spec_;
  std::optional<window::handle::WindowHandle> handle_;
  bool auxiliary_;
};

// Makes a main window without a handle; auxiliary windows and those with a handle use the
// constructor directly.
template <class S>
AnyWindowSpec erase(WindowSpec<S> spec) {
  return std::make_unique<Erased<S>>(std::move(spec));
}

}  // namespace quarl::windows
