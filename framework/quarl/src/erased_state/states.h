// The application state handed to a handler, with its type erased.
#pragma once

#include <optional>
#include <typeinfo>

#include "quarl_base/fatal.h"

namespace quarl::states {

class States {
 public:
  struct Ref {
    void* value;
    const std::type_info* type;
  };

  template <class S>
  explicit States(S& primary) : primary_(ref(primary)) {}
  template <class S, class T>
  States(S& primary, T& secondary) : primary_(ref(primary)), secondary_(ref(secondary)) {}
  // Another pair's first state beside `secondary`.
  template <class T>
  static States beside(const Ref& primary, T& secondary) {
    States out(secondary);
    out.secondary_ = out.primary_;
    out.primary_ = primary;
    return out;
  }

  const Ref& primary() const { return primary_; }
  const std::optional<Ref>& secondary() const { return secondary_; }

 private:
  template <class S>
  static Ref ref(S& value) {
    return Ref{static_cast<void*>(&value), &typeid(S)};
  }

  Ref primary_;
  std::optional<Ref> secondary_;
};

// The state as S: the primary value when it is one, else the secondary.
template <class S>
S& downcast(States& states) {
  if (*states.primary().type == typeid(S)) return *static_cast<S*>(states.primary().value);
  if (states.secondary() && *states.secondary()->type == typeid(S)) {
    return *static_cast<S*>(states.secondary()->value);
  }
  quarl::fatal("handler registered for a different state type than the app's");
}

}  // namespace quarl::states
