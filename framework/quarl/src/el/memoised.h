// A memoised subtree as the element holds it: its shared children and the root as built. The
// memo cache above the elements makes and keeps them.
#pragma once

#include <cstdint>
#include <vector>

#include "el/el.h"
#include "quarl_base/rc.h"

namespace quarl::el::memoised {

// The memoised children of an element.
struct Shared {
  std::vector<el::El> children;
  bool has_focused_input = false;
  std::uint8_t has_virtual = 0;
};

// A memoised subtree as built; immutable once made.
struct Built {
  el::El el;  // the root as built: no children of its own, its memo part `shared`
  Rc<Shared> shared;
  std::uint64_t flat_hash = 0;
  bool reusable = true;
};

}  // namespace quarl::el::memoised
