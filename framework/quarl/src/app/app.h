// An application before its window starts: its definition, window options, child windows and the
// state it will share with other threads.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shared.h"
#include "playground/attach.h"
#include "runtime/app_state.h"
#include "windows/erased.h"
#include "windows/options.h"

namespace quarl::el {
class El;
}  // namespace quarl::el

namespace quarl::app {

template <class S>
struct Definition {
  std::string name;
  std::array<float, 2> size{800, 600};  // points
  std::function<S()> init;
  std::function<el::El(S&, const runtime::ViewContext&)> view;
};

template <class S>
struct Parts {
  Definition<S> definition;
  S state;
  std::shared_ptr<Shared> shared;
};

template <class S>
class App {
 public:
  static App make(Definition<S> definition) { return App(std::move(definition)); }

  App&& options(windows::WindowOptions o) && {
    options_ = o;
    return std::move(*this);
  }
  App&& window(windows::AnyWindowSpec spec) && {
    windows_.push_back(std::move(spec));
    return std::move(*this);
  }
  App&& args(std::vector<std::string> list) && {
    args_ = std::move(list);
    return std::move(*this);
  }
  App&& init(std::move_only_function<S(std::optional<std::string>)> f) && {
    init_ = std::move(f);
    return std::move(*this);
  }
  App&& playground(playground::Attach attach) && {
    playground_ = std::move(attach);
    return std::move(*this);
  }

  const windows::WindowOptions& window_options() const { return options_; }
  windows::WindowOptions& window_options() { return options_; }
  Definition<S>& definition() { return definition_; }
  std::vector<windows::AnyWindowSpec> take_windows() { return std::exchange(windows_, {}); }
  std::optional<std::vector<std::string>> take_args() { return std::exchange(args_, {}); }
  std::optional<playground::Attach> take_playground() { return std::exchange(playground_, {}); }
  const std::shared_ptr<Shared>& shared() const { return shared_; }
  AppHandle<S> handle() const { return AppHandle<S>(shared_); }

  // The state from the init override (given the scene) when there is one, else from the
  // definition; what else the object still holds is dropped.
  Parts<S> into_parts(std::optional<std::string> scene) && {
    S state = init_ ? (*init_)(std::move(scene)) : definition_.init();
    return Parts<S>{std::move(definition_), std::move(state), std::move(shared_)};
  }

 private:
  explicit App(Definition<S> definition)
      : definition_(std::move(definition)), shared_(std::make_shared<Shared>()) {}

  Definition<S> definition_;
  windows::WindowOptions options_;
  std::vector<windows::AnyWindowSpec> windows_;
  std::optional<std::vector<std::string>> args_;
  std::optional<std::move_only_function<S(std::optional<std::string>)>> init_;
  std::optional<playground::Attach> playground_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarl::app
