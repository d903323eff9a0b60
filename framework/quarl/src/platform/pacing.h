// How a window's frames are paced: by nothing yet, by the display link, unpaced, or unpaced
// because the display link failed with a code.
#pragma once

#include <cstdint>
#include <string>

namespace quarl::platform {

struct Pacing {
  enum class Kind : std::uint8_t { Idle, DisplayLink, Unpaced, Failed };
  Kind kind = Kind::Idle;
  std::int32_t code = 0;  // of Failed

  static Pacing idle() { return {}; }
  static Pacing display_link() { return {Kind::DisplayLink, 0}; }
  static Pacing unpaced() { return {Kind::Unpaced, 0}; }
  static Pacing failed(std::int32_t code) { return {Kind::Failed, code}; }
  std::string text() const;
  bool operator==(const Pacing&) const = default;
};

}  // namespace quarl::platform
