// The runtime's records as the driver reaches them: the one way from a test's runtime to its
// fields, so the records' owner changes only this when it moves them.
#pragma once

#include "runtime/window_state.h"

namespace quarl_test::drive {

inline quarl::runtime::WindowState& state_of(quarl::runtime::WindowState& rt) { return rt; }
inline const quarl::runtime::WindowState& state_of(const quarl::runtime::WindowState& rt) {
  return rt;
}

}  // namespace quarl_test::drive
