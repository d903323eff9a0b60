// Holds on a scroller: a node kept where it is on screen while content around it changes, and a
// revealed target kept in view.
#pragma once

#include <optional>
#include <string>

namespace quarl::el::hold {

struct Keep {
  std::string node_key{};                   // the kept element's key (or key path)
  std::string scroller_key{};               // the key of its nearest vertical scroller
  std::optional<std::string> growth_row{};  // the growth row the kept element belongs to
  double screen_offset = 0;                 // its drawn top below the scroller's drawn top
  // When the kept element lies in a virtual list's row: the list's key path, the row's key and the
  // element's laid-out top below the row's top, which put it back once the row is not mounted.
  std::optional<std::string> list_key{};
  std::string row_key{};
  float row_offset = 0;
  // A top-stuck ancestor between it and the scroller, and where it is stuck (points below the
  // scroller's drawn top): the header stays stuck there while the keep lasts.
  std::optional<std::string> sticky_key{};
  float sticky_offset = 0;
};

// What a reveal leaves behind: its target kept in view in its scroller while the layout settles.
struct Reveal {
  std::string key;                     // the target's key
  std::string scroller_key{};          // the key of the target's vertical scroller
  std::optional<std::string> scope{};  // key path within which the target is sought
  bool center = false;
  bool reaches_end = false;  // it lands at the end of a scroller that sticks to its end
  friend bool operator==(const Reveal&, const Reveal&) = default;
};

}  // namespace quarl::el::hold
