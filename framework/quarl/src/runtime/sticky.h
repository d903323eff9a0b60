// A request to keep a node where it is on screen while content around it changes.
#pragma once

#include <optional>
#include <string>

namespace quarl::runtime::sticky {

struct Keep {
  std::string path;                     // the held node's key path
  std::string container;                // the scroll container's key
  std::optional<std::string> row;       // the growth row the held node belongs to
  double offset = 0;                    // the held offset
};

}  // namespace quarl::runtime::sticky
