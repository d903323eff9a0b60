// Holds on a scroller: a node kept where it is on screen while content around it changes, and a
// revealed target kept in view.
#pragma once

#include <optional>
#include <string>

namespace quarl::el::hold {

struct Keep {
  std::string path;                // the held node's key path
  std::string container;           // the scroll container's key
  std::optional<std::string> row;  // the growth row the held node belongs to
  double offset = 0;               // the held offset
  // When the held node lies in a virtual list's row: the list's key path, the row's key and the
  // node's laid-out top below the row's top, which put it back once the row is not mounted.
  std::optional<std::string> list{};
  std::string list_row{};
  float row_offset = 0;
};

// What a reveal leaves behind: its target kept in view in its scroller while the layout settles.
struct Reveal {
  std::string key;                     // the target's key
  std::string scroller;                // the key of the target's vertical scroller
  std::optional<std::string> scope{};  // key path within which the target is sought
  bool center = false;
  bool reaches_end = false;  // it lands at the end of a scroller that sticks to its end
  friend bool operator==(const Reveal&, const Reveal&) = default;
};

}  // namespace quarl::el::hold
