// The application's state and view as a window runtime owns them: the state type is erased so the
// runtime's own code is compiled once; handlers reach the state through `States`.
#pragma once

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

#include "el/tx_fwd.h"
#include "erased_state/states.h"
#include "quarl_base/fatal.h"
#include "runtime/state/cx.h"

namespace quarl::el {
class El;
}

namespace quarl::runtime {

class AppState {
 public:
  AppState() = default;
  template <class A>
  static AppState of(A value) {
    AppState s;
    s.holder_ = std::make_unique<Holder<A>>(std::move(value));
    return s;
  }

  bool has_value() const { return holder_ != nullptr; }
  const std::type_info& type() const { return holder_ ? holder_->type() : typeid(void); }
  // The state as A; a different type is a fatal misuse.
  template <class A>
  A& as() {
    if (!holder_ || holder_->type() != typeid(A))
      quarl::fatal("the window's state is not of the type asked for");
    return static_cast<Holder<A>&>(*holder_).value;
  }
  template <class A>
  const A& as() const {
    return const_cast<AppState&>(*this).as<A>();
  }
  // The States a handler receives.
  states::States states() { return holder_->states(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual const std::type_info& type() const = 0;
    virtual states::States states() = 0;
  };
  template <class A>
  struct Holder final : Base {
    explicit Holder(A v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(A); }
    states::States states() override { return states::States(value); }
    A value;
  };
  std::unique_ptr<Base> holder_;
};

// What the view receives besides the state: its context, typed by the erased state.
using ViewContext = cx::Cx<AppState>;

using View = std::move_only_function<el::El(AppState&, ViewContext&)>;
using Poll = std::move_only_function<bool(AppState&, el::tx::Tx&, double)>;
using FocusFn = std::move_only_function<void(AppState&, bool, el::tx::Tx&)>;

}  // namespace quarl::runtime
