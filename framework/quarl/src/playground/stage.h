// How a story's stage is framed, the keyed actions a scene offers, and the running copy of the
// application state a scene is shown on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quarl::playground::stage {

enum class Stage : std::uint8_t { Framed = 0, Scroll = 1, Fill = 2 };

// The steps a trigger schedules on a staged story; run by the frame step.
template <class A>
class Play;

template <class A>
struct Trigger {
  std::string label;
  std::shared_ptr<const std::function<void(A&, Play<A>&)>> run;
  char key = 0;
};

// A scene being shown: its own state, apart from the application's.
template <class A>
struct Staged {
  A state;
};

}  // namespace quarl::playground::stage
