// Help tips: which element's tip is pending or shown.
#pragma once

#include <optional>
#include <string>

namespace quarl::runtime::help {

struct HelpState {
  std::optional<std::string> key;
  double since = 0;
  bool shown = false;
};

}  // namespace quarl::runtime::help
