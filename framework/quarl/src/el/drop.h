// Which dropped files an element takes, and its drop handlers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "el/closure.h"
#include "el/tx_fwd.h"
#include "erased_state/states.h"

namespace quarl::el::drop {

using PathsFn = Closure<void(states::States&, const std::vector<std::string>&, tx::Tx&)>;
// True when a drag comes over the element, false when it goes.
using HoverFn = Closure<void(states::States&, bool, tx::Tx&)>;
// The pointer: element-local x and y, then window x and y, points.
using MoveFn = Closure<void(states::States&, float, float, float, float, tx::Tx&)>;

struct DropSpec {
  PathsFn on_drop;  // the accepted paths
  Closure<bool(std::string_view)> filter;
  HoverFn on_hover;         // a drag with accepted paths
  PathsFn on_reject;        // the rejected paths of a drop
  HoverFn on_reject_hover;  // a drag whose paths the element all rejects
  MoveFn on_move;

  // (accepted, rejected), copies in input order: nothing is accepted without a drop handler, and
  // everything is without a filter.
  std::pair<std::vector<std::string>, std::vector<std::string>> split(
      const std::vector<std::string>& paths) const {
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (const std::string& p : paths) {
      const bool take = on_drop && (!filter || filter(p));
      (take ? out.first : out.second).push_back(p);
    }
    return out;
  }

  friend bool operator==(const DropSpec&, const DropSpec&) = default;
};

}  // namespace quarl::el::drop
