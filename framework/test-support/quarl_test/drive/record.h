// The runtime's records as the driver reaches them: the one way from a test's runtime to its
// fields, so the records' owner changes only this when it moves them.
#pragma once

#include <optional>

#include "runtime/state/window.h"

namespace quarl_test::drive {

inline quarl::runtime::WindowState& state_of(quarl::runtime::WindowState& rt) { return rt; }
inline const quarl::runtime::WindowState& state_of(const quarl::runtime::WindowState& rt) {
  return rt;
}

// A set-up's member that is set: the field takes it; one left unset leaves the field as it is.
template <class T, class U>
void put(T& field, const std::optional<U>& value) {
  if (value) field = *value;
}

}  // namespace quarl_test::drive
