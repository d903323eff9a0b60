// The selection as handlers see it; apart from the selection records so that the request sink can
// carry it without the element model.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quarl::el::selection {

struct Snapshot {
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> ranges;
  std::string text;
};

namespace text_selection {
// The selection a selection-change handler receives.
using TextSelection = Snapshot;
}  // namespace text_selection

}  // namespace quarl::el::selection
