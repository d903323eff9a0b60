// What an application registers to browse its stories: pages of its own beside the scenes of its
// spec, and what the scenes offer in the playground.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "erased_state/states.h"
#include "playground/folds.h"
#include "playground/stage.h"
#include "playground_base/widths.h"
#include "shortcuts/parse.h"
#include "tooling/scenes.h"

namespace quarl::el {
class El;
}  // namespace quarl::el
namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx
namespace quarl::runtime::cx {
struct Block;
}  // namespace quarl::runtime::cx

namespace quarl::playground {

// A stateful page's own state; only its page object knows what it holds.
struct PageValue {
  virtual ~PageValue() = default;
};
using PageState = std::unique_ptr<PageValue>;

// A page with a state of its own, over any application state. Its views get the window's view
// context settings, from which they make a context of their own state's type.
class StatefulPage {
 public:
  virtual ~StatefulPage() = default;
  virtual PageState make_state(void* app, const std::type_info& app_type, std::size_t variant) = 0;
  virtual states::States states(PageValue& state) = 0;
  // What a developer reads of the state when it prints the page.
  virtual std::string describe(const PageValue&) const { return {}; }
  virtual el::El view(PageValue& state, runtime::cx::Block& cx) = 0;
  virtual el::El side_view(PageValue& state, bool side_flag, runtime::cx::Block& cx) = 0;
  virtual bool takes_side_keys() const { return false; }
  virtual bool side_key(PageValue&, const edit::keys::KeyEvent&, el::tx::Tx&) { return false; }
  // Per frame while shown: may queue keys to press; true when something ran.
  virtual bool step(PageValue&, el::tx::Tx&, std::vector<edit::keys::KeyEvent>&, double) {
    return false;
  }
  virtual bool busy(const PageValue&) const { return false; }
  virtual void trigger(PageValue&, char /*key*/, double /*now*/) {}
  virtual void leave(PageValue&) {}
  virtual std::vector<std::pair<char, std::string>> trigger_list() const { return {}; }
  virtual std::vector<std::string> variant_names() const { return {}; }
  virtual std::optional<std::pair<float, float>> fixed_size() const { return std::nullopt; }
  virtual stage::Stage stage() const { return stage::Stage::Framed; }
};

template <class A>
struct Page {
  // A page drawn from the live application state, with no state of its own.
  struct View {
    std::function<el::El(A&, runtime::cx::Block&)> view;
  };
  struct Stateful {
    std::unique_ptr<StatefulPage> page;
  };
  std::variant<View, Stateful> kind;
  std::string name;
};

// A scene's side column.
template <class A>
struct Side {
  struct View {
    std::function<el::El(A&, runtime::cx::Block&)> view;
  };
  struct WithApp {
    std::function<el::El(A&, A&, runtime::cx::Block&)> view;
  };
  struct Interactive {
    std::function<el::El(A&, bool, runtime::cx::Block&)> view;
    std::function<bool(A&, const edit::keys::KeyEvent&, el::tx::Tx&)> key;
  };
  std::variant<View, WithApp, Interactive> kind;
};

template <class A>
struct Variant {
  std::string scene;
  std::string name;
  std::function<void(A&)> setup;
};

template <class A>
struct Playground {
  std::vector<Page<A>> pages;
  std::vector<std::pair<std::string, stage::Trigger<A>>> triggers;
  std::vector<std::pair<std::string, Side<A>>> sides;
  std::vector<std::pair<std::string, stage::Stage>> stages;
  std::vector<std::pair<std::string, std::pair<float, float>>> sizes;
  std::vector<Variant<A>> variants;
  std::vector<std::string> group_order;
  folds::Folds folds;
  bool start_folded = false;
  bool (*scene_filter)(const std::string&) = nullptr;
  void (*fresh)(A& out, const A& live) = nullptr;
  void (*carry)(A& staged, A& live) = nullptr;
  bool (*typing)(const A&) = nullptr;
  bool (*appearance)(const A&) = nullptr;
  widths::Widths widths;
  std::optional<shortcuts::parse::Shortcut> toggle_key;
  bool bar = false;
  bool on = true;
};

// What the playground takes of the window's application spec.
template <class A>
struct Spec {
  std::function<A()> make;
  std::vector<tooling::Scene<A>> scenes;
  bool (*tick)(A&, el::tx::Tx&, double) = nullptr;
};

}  // namespace quarl::playground
