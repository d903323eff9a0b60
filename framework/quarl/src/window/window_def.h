// What starts a window: its application, key and options, as the hosts take them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "window/handle.h"
#include "windows/options.h"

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

}  // namespace quarl::windows
