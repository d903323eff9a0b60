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
  // When the held node lies in a virtual list's row: the list's key path, the row's key and the
  // node's laid-out top below the row's top, which put it back once the row is not mounted.
  std::optional<std::string> list{};
  std::string list_row{};
  float row_offset = 0;
};

}  // namespace quarl::runtime::sticky
