// Shared single-threaded closures: cloning an element shares its handlers.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "quarl_base/rc.h"

namespace quarl::el {

template <class Sig>
class Closure;

template <class R, class... A>
class Closure<R(A...)> {
 public:
  Closure() = default;
  template <class F>
    requires std::is_invocable_r_v<R, F&, A...>
  static Closure make(F&& f) {
    Closure c;
    c.fn_ = make_rc<std::move_only_function<R(A...)>>(std::forward<F>(f));
    return c;
  }

  R operator()(A... args) const { return (*fn_)(std::forward<A>(args)...); }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  std::size_t use_count() const { return fn_.use_count(); }
  // Identity: both empty, or the same shared closure.
  friend bool operator==(const Closure& a, const Closure& b) { return a.fn_ == b.fn_; }

 private:
  Rc<std::move_only_function<R(A...)>> fn_;
};

// The first parameter of a closure's call operator, without reference or const: the state type
// a handler was written for.
template <class F>
struct first_arg : first_arg<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class C, class R, class S, class... A>
struct first_arg<R (C::*)(S, A...) const> {
  using type = std::remove_cvref_t<S>;
};
template <class C, class R, class S, class... A>
struct first_arg<R (C::*)(S, A...)> {
  using type = std::remove_cvref_t<S>;
};
template <class S, class F>
struct state_of_impl {
  using type = S;
};
template <class F>
struct state_of_impl<void, F> {
  using type = typename first_arg<F>::type;
};
// S when given, else the state type the closure names.
template <class S, class F>
using state_of = typename state_of_impl<S, F>::type;

}  // namespace quarl::el
