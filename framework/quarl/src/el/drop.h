// Which dropped files an element takes, and its drop handlers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "el/closure.h"
#include "el/tx_fwd.h"
#include "states/states.h"

namespace quarl::el::drop {

struct DropSpec {
  Closure<void(states::States&, const std::vector<std::string>&, tx::Tx&)> on_drop;
  Closure<bool(std::string_view)> filter;
  // Further drop handlers the drop dispatch reads.
  Closure<void(states::States&, tx::Tx&)> on_enter;
  Closure<void(states::States&, tx::Tx&)> on_leave;
  Closure<void(states::States&, tx::Tx&)> on_hover;
  Closure<void(states::States&, tx::Tx&)> on_cancel;
  // Called with the dropped files the element does not take.
  Closure<void(states::States&, const std::vector<std::string>&, tx::Tx&)> on_reject;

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
